#pragma once
// Test wiring shared by the filter, oscillator and meter tests: one sample
// buffer, parameter pins on atomics (as the chains wire settings), a done
// counter and helpers to fill and read one channel.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Link.h"
#include "base/SampleBuffer.h"

namespace orv::test {

struct IntSetting {
  std::atomic<std::int32_t> value;
  explicit IntSetting(std::int32_t v = 0) : value(v) {}
  EventLink var() { return EventLink::toValue(value); }
  void operator=(std::int32_t v) { value.store(v); }
};

struct RealSetting {
  std::atomic<double> value;
  explicit RealSetting(double v = 0.0) : value(v) {}
  EventLink var() { return EventLink::toValue(value); }
  void operator=(double v) { value.store(v); }
};

struct Rig {
  SampleBuffer buf;
  int doneCount = 0;
  std::function<void(TData&)> onDone = [this](TData&) { ++doneCount; };

  EventLink samplesVar() { return EventLink::to<&SampleBuffer::samplesVar>(buf); }
  EventLink doneLink() { return EventLink::toCallable(onDone); }

  // channel 0 = left, 1 = right
  void set(int channel, const std::vector<int>& v) {
    for (std::size_t f = 0; f < v.size(); ++f) buf[2 * f + channel] = v[f];
  }
  void fill(int channel, int frames, int value) {
    for (int f = 0; f < frames; ++f) buf[2 * f + channel] = value;
  }
  std::vector<int> get(int channel, int frames) const {
    std::vector<int> r(frames);
    for (int f = 0; f < frames; ++f) r[f] = buf[2 * f + channel];
    return r;
  }
};

}  // namespace orv::test
