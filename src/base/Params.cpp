/*
 * Resolves one parameter for a block in a fixed order. A connected pin comes first, and only a
 * pulled Break falls through. Next is the default or the head of the incoming chain, and a taken
 * head is consumed by advancing the chain.
 */
#include "base/Params.h"

namespace orv {

std::int32_t readIntParam(TData& incoming, const DataPin& pin, std::int32_t defaultValue) {
  if (pin.connected()) {
    TData v = pin.pull();
    if (!v.isBreak()) return v.toInt();
  }
  // The chain is read only when the default is 0. With a default of 5 and a chain holding 7, the
  // result is 5 and the chain is left as it was.
  if (defaultValue == 0 && !incoming.isNull()) {
    std::int32_t taken = incoming.toInt();
    incoming.advance();
    return taken;
  }
  return defaultValue;
}

double readRealParam(TData& incoming, const DataPin& pin, double defaultValue) {
  if (pin.connected()) {
    TData v = pin.pull();
    if (!v.isBreak()) return v.toReal();
  }
  // For reals too, a nonzero default wins over the chain.
  if (defaultValue != 0.0) return defaultValue;
  if (!incoming.isNull()) {
    double taken = incoming.toReal();
    incoming.advance();
    return taken;
  }
  return 0.0;
}

ArrayHandle* readArrayParam(const DataPin& pin) {
  if (!pin.connected()) return nullptr;
  TData v = pin.pull();
  // A pull of any other kind, Break included, gives nullptr.
  return v.kind == DataKind::Array ? v.array : nullptr;
}

}  // namespace orv
