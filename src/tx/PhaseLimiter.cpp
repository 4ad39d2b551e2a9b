/*
 * Designs second-order all-pass sections and runs them in parallel with a clipped, weighted sum.
 * PhaseClipBlock latches sample rate, frame count, weights and quality in init() and clips the
 * enabled channels in process(). The PhaseLimiter container wires a route switch, a drive gain
 * block and the clip block, which then run in that order.
 */
#include "tx/PhaseLimiter.h"

#include <cmath>
#include <numbers>

#include "dsp/ChannelFrames.h"

namespace orv {

AllPass designAllPass(double centreHz, std::int32_t sampleRateHz, double quality) {
  // Any failed test, including a NaN, gives all-zero coefficients.
  if (sampleRateHz <= 0 || !(centreHz > 0.0) || !(2.0 * centreHz < sampleRateHz) || !(quality > 0.0))
    return {};
  const double w = 2.0 * std::numbers::pi * centreHz / sampleRateHz;
  const double s = std::sin(w);
  const double c = std::cos(w);
  const double alpha = s / (2.0 * quality);
  AllPass a;
  // Normalised by 1 + alpha; b0 matches a2 and b1 matches a1, as the all-pass relation requires.
  a.b0 = toF32((1.0 - alpha) / (1.0 + alpha));
  a.b1 = toF32(-2.0 * c / (1.0 + alpha));
  a.b2 = toF32((1.0 + alpha) / (1.0 + alpha));
  a.a1 = toF32(-2.0 * c / (1.0 + alpha));
  a.a2 = toF32((1.0 - alpha) / (1.0 + alpha));
  return a;
}

void runPhaseClip(const PhaseClipSettings& s, double level, std::span<BiquadState, kPhaseSections> state,
                  std::span<const float> x, std::span<float> sum) {
  // The clip value is level rounded to float32, while the tests compare y with the double level;
  // with level 0.5 · 32767 = 16383.5, a y of 16384 becomes 16383.5.
  const float upper = toF32(level);
  const float lower = toF32(-level);
  for (std::size_t k = 0; k < kPhaseSections; ++k) {
    const AllPass& c = s.section[k];
    const Extended w = s.weight[k];
    BiquadState st = state[k];
    for (std::size_t i = 0; i < x.size(); ++i) {
      float y = static_cast<float>(Extended{c.b0} * x[i] + Extended{c.b1} * st.x1 + Extended{c.b2} * st.x2 -
                                   Extended{c.a1} * st.y1 - Extended{c.a2} * st.y2);
      // The section runs on its unclipped output; only the copy that goes
      // into the sum is clipped.
      st.x2 = st.x1;
      st.x1 = x[i];
      st.y2 = st.y1;
      st.y1 = y;
      // A NaN y fails both tests and reaches the sum unclipped.
      if (y > level) y = upper;
      if (y < -level) y = lower;
      // Section 0 starts the sum and later sections add to it, rounded to float32 each time.
      sum[i] = k == 0 ? static_cast<float>(w * y) : static_cast<float>(sum[i] + w * y);
    }
    state[k] = st;
  }
}

void PhaseClipBlock::init(TData in) {
  Latched& d = handover_.prepare();
  const std::int32_t fs = readIntParam(in, sampleRate, 0);
  d.frameCount = clampFrameCount(readIntParam(in, frameCount, 0));
  for (std::size_t k = 0; k < kPhaseSections; ++k) d.settings.weight[k] = readRealParam(in, weights[k], 0.0);
  const double q = readRealParam(in, quality, 0.0);
  for (std::size_t k = 0; k < kPhaseSections; ++k)
    d.settings.section[k] = designAllPass(kPhaseCentresHz[k], fs, q);
  handover_.publish();
}

void PhaseClipBlock::process(TData in) {
  handover_.adopt();
  const Latched& now = handover_.current();
  // A single frame count and settings serve both passes.
  const auto n = static_cast<std::size_t>(now.frameCount);
  for (std::int32_t offset = 0; offset < 2; ++offset) {
    if (readIntParam(in, offset == 0 ? leftEnable : rightEnable, 0) <= 0) continue;
    ArrayHandle* array = readArrayParam(samples);
    // level is pulled even when the array is missing, which keeps the pull order fixed; a fraction
    // of 0.5 gives 16383.5.
    const double L = readRealParam(in, level, 0.0) * 32767.0;
    if (!array) continue;
    const SampleAccess s(*array);
    const std::span<float> input(input_.data(), n), sum(sum_.data(), n);
    loadChannel(s, offset, input);
    runPhaseClip(now.settings, L, state_, input, sum);
    storeChannel(s, offset, sum, SampleWriteBack::Limited);
  }
  fire(done);
}

// Links name this object's members, so the container wires itself at construction and cannot be
// copied.
PhaseLimiter::PhaseLimiter() { wire(); }

// Every route of the container, in one place.
void PhaseLimiter::wire() {
  // alwaysOn 0 goes straight to done; 1 starts the drive.
  switch_.route = pullFrom(alwaysOn);
  switch_.out0 = forwardTo(done);
  switch_.out1 = EventLink::to<&GainBlock::process>(drive_);

  drive_.samples = pullFrom(samples);
  drive_.frameCount = pullFrom(frameCount);
  // The constant 1 selects the right channel for the drive and, through rightEnable, for the clip.
  drive_.channel = right_.var();
  drive_.gain = pullFrom(phaseLimGain);
  // The clip runs only after the drive has written the buffer.
  drive_.done = EventLink::to<&PhaseClipBlock::process>(clip_);

  clip_.samples = pullFrom(samples);
  clip_.sampleRate = pullFrom(sampleRate);
  clip_.frameCount = pullFrom(frameCount);
  clip_.quality = quality_.var();
  // Left stays disabled, so only the right pass runs.
  clip_.leftEnable = leftOff_.var();
  clip_.rightEnable = right_.var();
  clip_.level = pullFrom(phaseLimLevel);
  for (std::size_t k = 0; k < kPhaseSections; ++k) clip_.weights[k] = weight_[k].var();
  clip_.done = forwardTo(done);
}

// Only the clip block takes init; the drive and the switch have none here.
void PhaseLimiter::init(TData in) { clip_.init(in); }

void PhaseLimiter::process(TData in) { switch_.select(in); }

}  // namespace orv
