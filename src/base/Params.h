#pragma once
// Parameter reads: how a block takes each parameter at the start of a work
// call. A connected pin wins (even with 0); otherwise the default or the
// head of the incoming value chain, which is consumed.

#include <cstdint>

#include "base/ArrayHandle.h"
#include "base/Link.h"

namespace orv {

std::int32_t readIntParam(TData& incoming, const DataPin& pin, std::int32_t defaultValue);
double readRealParam(TData& incoming, const DataPin& pin, double defaultValue);
ArrayHandle* readArrayParam(const DataPin& pin);

// Shorthands for pins that the scheme always connects (no chain fallback
// needed by the caller's code; an unconnected pin still follows the rules).
inline std::int32_t readIntParam(const DataPin& pin, std::int32_t defaultValue = 0) {
  TData none;
  return readIntParam(none, pin, defaultValue);
}
inline double readRealParam(const DataPin& pin, double defaultValue = 0.0) {
  TData none;
  return readRealParam(none, pin, defaultValue);
}

}  // namespace orv
