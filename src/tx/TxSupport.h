#pragma once
// Small helpers shared by the transmit blocks and their containers.

#include <cstdint>

#include "app/elements/Link.h"

namespace orv {

// The equaliser and the phase clipper evaluate each filter output in the
// extended precision of the x87 unit (80-bit on x86-64) and round only the
// stored result to float32; using the same type keeps their outputs equal
// to the rounding step.
using Extended = long double;

// Float32 state of one second-order section: the last two inputs and
// outputs.
struct BiquadState {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

// A link to a work point `void T::m(TData&)` of a block whose work method
// is overloaded (every block also has a no-argument form, which makes a
// plain `&T::m` ambiguous as a template argument).
template <class T, void (T::*Method)(TData&)>
EventLink workPoint(T& element) {
  return EventLink::to<Method>(element);
}

// A container's own data pin offered to the blocks inside it: every pull is
// answered by pulling the container's pin at that moment (a data splitter
// whose input is the container's pin), so nothing is cached and an
// unconnected container pin reads as unconnected (Break) inside too.
inline EventLink forwardPin(const DataPin& pin) {
  EventLink l;
  l.target = const_cast<DataPin*>(&pin);
  l.op = [](void* t, std::uint16_t, TData& d) { d = static_cast<const DataPin*>(t)->pull(); };
  return l;
}

}  // namespace orv
