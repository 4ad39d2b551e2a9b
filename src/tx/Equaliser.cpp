/*
 * Runs a parallel bank of band-pass filters over one channel and sums them with per-band gains.
 * designPeakBandPass turns a centre and a quality into float32 coefficients. init() designs every
 * band and publishes the result. process() adopts the result and hands each enabled channel to
 * runPass(), which picks one of two kernels that give identical bits. Filter state lives in state_
 * across calls and channels.
 */
#include "tx/Equaliser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/ChannelFrames.h"
#include "dsp/SimdWidth.h"

namespace orv {

PeakBandPass designPeakBandPass(double centreHz, std::int32_t sampleRateHz, double quality) {
  // The negated tests also reject a NaN centre; a rate of 0 or below, or a centre at or above half
  // the rate, yields the all-zero filter.
  if (sampleRateHz <= 0 || !(centreHz > 0.0) || !(2.0 * centreHz < sampleRateHz)) return {};
  // Radians per sample, e.g. 1000 Hz at 8000 Hz gives w = π/4.
  const double w = 2.0 * std::numbers::pi * centreHz / sampleRateHz;
  const double s = std::sin(w);
  const double c = std::cos(w);
  // With quality 0.5, alpha equals sin w.
  const double alpha = s / (2.0 * quality);
  PeakBandPass b;
  // Every coefficient is divided by a0 = 1 + alpha and then rounded to float32; b1 is 0 in this
  // design, so the kernels have no x1 term.
  b.b0 = toF32(alpha / (1.0 + alpha));
  b.b2 = toF32(-alpha / (1.0 + alpha));
  b.a1 = toF32(-2.0 * c / (1.0 + alpha));
  b.a2 = toF32((1.0 - alpha) / (1.0 + alpha));
  // A quality of 0 or below gives no usable filter either.
  if (!std::isfinite(b.b0) || !std::isfinite(b.a1) || !std::isfinite(b.a2) || !(std::fabs(b.a2) < 1.0f))
    return {};
  return b;
}

void runEqualiser(const EqualiserSettings& s, std::span<BiquadState, kEqualiserBands> state,
                  std::span<const float> x, std::span<float> sum) {
  // Band by band over the whole span; each band's state is copied out and written back afterwards,
  // so the next call carries on from it.
  for (std::size_t k = 0; k < kEqualiserBands; ++k) {
    const PeakBandPass& c = s.band[k];
    const Extended g = s.gain[k];
    BiquadState st = state[k];
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The products and the sum are formed in Extended, and there is a single rounding to float32
      // at the end.
      const float y = static_cast<float>(Extended{c.b0} * x[i] + Extended{c.b2} * st.x2 -
                                         Extended{c.a1} * st.y1 - Extended{c.a2} * st.y2);
      st.x2 = st.x1;
      st.x1 = x[i];
      st.y2 = st.y1;
      st.y1 = y;
      // The first band starts the sum, the others add to it; float32 each time.
      sum[i] = k == 0 ? static_cast<float>(g * y) : static_cast<float>(sum[i] + g * y);
    }
    state[k] = st;
  }
}

void runEqualiserInterleaved(const EqualiserSettings& s, std::span<BiquadState, kEqualiserBands> state,
                             std::span<const float> x, std::span<float> sum) {
  // Local copy of all six states, written back once after the last frame.
  std::array<BiquadState, kEqualiserBands> st;
  std::copy(state.begin(), state.end(), st.begin());
  for (std::size_t i = 0; i < x.size(); ++i) {
    float acc = 0.0f;
    for (std::size_t k = 0; k < kEqualiserBands; ++k) {
      const PeakBandPass& c = s.band[k];
      const Extended g = s.gain[k];
      BiquadState& b = st[k];
      const float y = static_cast<float>(Extended{c.b0} * x[i] + Extended{c.b2} * b.x2 -
                                         Extended{c.a1} * b.y1 - Extended{c.a2} * b.y2);
      b.x2 = b.x1;
      b.x1 = x[i];
      b.y2 = b.y1;
      b.y1 = y;
      // The same order and the same float32 rounding per band as the sum[i] updates of
      // runEqualiser, which is why both kernels agree bit for bit.
      acc = k == 0 ? static_cast<float>(g * y) : static_cast<float>(acc + g * y);
    }
    sum[i] = acc;
  }
  std::copy(st.begin(), st.end(), state.begin());
}

void EqualiserBlock::init(TData in) {
  // Writes into the slot that publish() hands over; the sample rate is used only by the design and
  // is not kept.
  Latched& d = handover_.prepare();
  const std::int32_t fs = readIntParam(in, sampleRate, 0);
  d.frameCount = clampFrameCount(readIntParam(in, frameCount, 0));
  for (std::size_t k = 0; k < kEqualiserBands; ++k) d.settings.gain[k] = readRealParam(in, gains[k], 0.0);
  const double q = readRealParam(in, quality, 0.0);
  for (std::size_t k = 0; k < kEqualiserBands; ++k) {
    d.settings.band[k] = designPeakBandPass(kEqualiserCentresHz[k], fs, q);
  }
  handover_.publish();
}

void EqualiserBlock::runPass(const SampleAccess& s, std::int32_t offset, const Latched& now) {
  // The two kernels give the same bits, so the SIMD width changes speed only; the left and right
  // passes share state_.
  const auto n = static_cast<std::size_t>(now.frameCount);
  const std::span<float> input(input_.data(), n), sum(sum_.data(), n);
  loadChannel(s, offset, input);
  if (activeSimdWidth() == SimdWidth::Plain) {
    runEqualiser(now.settings, state_, input, sum);
  } else {
    runEqualiserInterleaved(now.settings, state_, input, sum);
  }
  storeChannel(s, offset, sum, SampleWriteBack::Plain);
}

void EqualiserBlock::process(TData in) {
  // Adopting once at the start means both passes use a single set of settings.
  handover_.adopt();
  const Latched& now = handover_.current();
  for (std::int32_t offset = 0; offset < 2; ++offset) {
    // The enable pin is read before samples, so a disabled channel never pulls the buffer; a
    // missing array skips the pass.
    if (readIntParam(in, offset == 0 ? leftEnable : rightEnable, 0) <= 0) continue;
    if (ArrayHandle* array = readArrayParam(samples)) runPass(SampleAccess(*array), offset, now);
  }
  fire(done);
}

}  // namespace orv
