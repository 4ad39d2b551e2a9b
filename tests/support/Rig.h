#pragma once
// The one test rig for processing blocks: the shared sample buffer, the
// values a block's pins are linked to, a counter on its done event, and
// helpers to fill and read one channel. Block tests wire their block to a
// Rig the way the chains wire it; a block-specific fixture only adds the
// wiring on top.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

#include "base/Elements.h"
#include "base/Link.h"
#include "base/SampleBuffer.h"

namespace orv::test {

constexpr std::int32_t kFs = 24000;     // the engine's sample rate
constexpr std::int32_t kFrames = 2048;  // the engine's frames per block
constexpr double kPi = std::numbers::pi;

// Owns the constants pins are linked to; a deque keeps their addresses
// stable however many are added.
struct PinValues {
  std::deque<Constant> constants;
  EventLink integer(std::int32_t v) {
    constants.push_back(Constant::ofInt(v));
    return constants.back().var();
  }
  EventLink real(double v) {
    constants.push_back(Constant::ofReal(v));
    return constants.back().var();
  }
};

// Settings a test changes while the block is wired (and, in the stress
// tests, while another thread streams): one atomic number each, as the
// settings windows hold them.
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

// Counts the firings of a done event and keeps the last value it carried.
struct DoneCounter {
  int count = 0;
  TData last;
  void hit(TData& d) {
    ++count;
    last = d;
  }
  EventLink link() { return EventLink::to<&DoneCounter::hit>(*this); }
};

inline EventLink samplesOf(SampleBuffer& b) { return EventLink::to<&SampleBuffer::samplesVar>(b); }

// Frames 0..n-1 of one channel (0 left, 1 right) from f(frame).
template <class F>
void fillChannel(SampleBuffer& b, std::int32_t channel, std::int32_t n, F&& f) {
  for (std::int32_t k = 0; k < n; ++k) b[static_cast<std::size_t>(2 * k + channel)] = f(k);
}

inline std::vector<std::int32_t> channelOf(const SampleBuffer& b, std::int32_t channel, std::int32_t n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k)
    v[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(2 * k + channel)];
  return v;
}

struct Rig {
  // 80 KB: on the heap, so a test can hold several rigs.
  std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
  SampleBuffer& buf = *buffer;
  PinValues pins;
  DoneCounter done;

  Rig() = default;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  EventLink samples() { return samplesOf(buf); }

  // Channel 0 = left, 1 = right.
  void set(std::int32_t channel, const std::vector<std::int32_t>& v) {
    fillChannel(buf, channel, static_cast<std::int32_t>(v.size()),
                [&](std::int32_t k) { return v[static_cast<std::size_t>(k)]; });
  }
  void fill(std::int32_t channel, std::int32_t frames, std::int32_t value) {
    fillChannel(buf, channel, frames, [=](std::int32_t) { return value; });
  }
  std::vector<std::int32_t> get(std::int32_t channel, std::int32_t frames) const {
    return channelOf(buf, channel, frames);
  }
  // The whole buffer, spare slot included.
  std::vector<std::int32_t> all() const { return {buf.data(), buf.data() + SampleBuffer::kSize}; }
};

// Settable values the chains' data points read.
struct Knob {
  Constant c;
  explicit Knob(TData v) : c(v) {}
  EventLink var() { return c.var(); }
  void set(TData v) { c.data = v; }
};

// |H|^2 of a digital Butterworth made by the prewarped bilinear transform.
inline double butterworthGain(double f, double fc, int order, bool highPass) {
  const double r = std::tan(kPi * f / kFs) / std::tan(kPi * fc / kFs);
  const double ratio = highPass ? 1.0 / r : r;
  return std::sqrt(1.0 / (1.0 + std::pow(ratio, 2 * order)));
}

}  // namespace orv::test
