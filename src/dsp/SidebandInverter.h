#pragma once
// Sideband inversion as both chains place it, on one channel: a 10th-order
// low-pass at the upper band edge, then a mixer at the sum of the band edges,
// which mirrors the band onto itself. Both act only while `invert` is lit.
// The receive side uses the limited write-back on the left channel, the
// transmit side the plain one on the right.
//
// Points: setup() (user-interface thread: the mixer retuned to
// round(bandLow + bandHigh) and restarted at phase 0, then the pre-filter
// designed at bandHigh), process() (streaming thread), done; samples,
// sampleRate, frameCount, bandLow, bandHigh, invert.

#include <atomic>
#include <cstdint>

#include "base/Elements.h"
#include "dsp/Butterworth.h"
#include "dsp/SineMixer.h"

namespace orv {

class SidebandInverter {
 public:
  DataPin samples, sampleRate, frameCount, bandLow, bandHigh, invert;
  EventLink done;

  SidebandInverter(FilterOutput output, std::int32_t channel);
  SidebandInverter(const SidebandInverter&) = delete;
  SidebandInverter& operator=(const SidebandInverter&) = delete;

  void setup(TData in = {});
  void process(TData in = {});

  // The frequency the last setup() tuned the mixer to.
  std::int32_t mixerFrequency() const { return mixerFrequency_.load(std::memory_order_relaxed); }

 private:
  void wire(std::int32_t channel);

  Constant order_ = Constant::ofInt(10), off_ = Constant::ofInt(0), phase0_ = Constant::ofReal(0.0);
  std::atomic<std::int32_t> mixerFrequency_{0};
  ButterworthLowPass preFilter_;
  SineMixer mixer_;
};

}  // namespace orv
