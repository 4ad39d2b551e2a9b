#pragma once
// The stock fan-out and value elements every container uses: hub, data
// splitter and constant.

#include <array>
#include <cstddef>

#include "base/Link.h"

namespace orv {

// A call on the input fires outputs 0..N-1 in order; each output gets its
// own copy of the incoming value and runs to completion before the next.
template <std::size_t N>
struct Hub {
  std::array<EventLink, N> out{};

  void in(TData& value) {
    for (const EventLink& l : out) fire(l, value);
  }
};

// A pull on any output is answered by pulling the single input pin.
struct DataSplitter {
  DataPin input;

  void value(TData& out) { out = input.pull(); }
  EventLink output() { return EventLink::to<&DataSplitter::value>(*this); }
};

// Holds one value, set when the scheme is built; a pull returns a copy.
struct Constant {
  TData data;

  Constant() = default;
  explicit Constant(TData d) : data(d) {}
  static Constant ofInt(std::int32_t v) { return Constant(TData::ofInt(v)); }
  static Constant ofReal(double v) { return Constant(TData::ofReal(v)); }

  void value(TData& out) { out = data; }
  EventLink var() { return EventLink::toStored(data); }
};

}  // namespace orv
