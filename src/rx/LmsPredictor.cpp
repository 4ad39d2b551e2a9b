#include "rx/LmsPredictor.h"

#include <algorithm>
#include <cmath>

#include "base/Numeric.h"
#include "dsp/SmallBlocks.h"
#include "dsp/ChannelFrames.h"

namespace orv {

namespace {

// The running sum of squares over the active history is exact while the
// inputs stay below about 2^22 in magnitude (they are integers); it is
// recomputed from the table this often anyway, so larger inputs cannot let
// rounding drift accumulate.
constexpr std::int32_t kEnergyResyncFrames = 256;

// y = h[D]w[0], then y = h[D+k]w[k] + y for k = 1..N-1, rounded to float32
// at every step. The order of the sum is part of the result.
inline float predict(const float* hd, const float* w, std::int32_t order) {
  float y = toF32(static_cast<double>(hd[0]) * w[0]);
  for (std::int32_t k = 1; k < order; ++k) y = toF32(static_cast<double>(hd[k]) * w[k] + y);
  return y;
}

}  // namespace

LmsPredictor::Taps LmsPredictor::fitTaps(std::int32_t order, std::int32_t delay) {
  const std::int32_t d = std::clamp<std::int32_t>(delay, 0, kTableSize - 1);
  const std::int32_t n = std::min<std::int32_t>(order, kTableSize - d);
  return {n < 1 ? 0 : n, d};
}

void LmsPredictor::clear(std::int32_t order, std::int32_t delay) {
  const std::int64_t hLast = static_cast<std::int64_t>(order) + delay;
  if (hLast >= 0) std::fill_n(h_.begin(), std::min<std::int64_t>(hLast, kTableSize - 1) + 1, 0.0f);
  if (order >= 0) std::fill_n(w_.begin(), std::min<std::int32_t>(order, kTableSize - 1) + 1, 0.0f);
}

// After a non-finite prediction or weight the predictor starts over from
// empty tables (all of them: nothing of the failed state may come back when
// a larger order is used later).
void LmsPredictor::restart() {
  h_.fill(0.0f);
  w_.fill(0.0f);
}

double LmsPredictor::activeEnergy(std::int32_t order, std::int32_t delay) const {
  double sum = 0.0;
  for (std::int32_t k = 0; k < order; ++k) sum += static_cast<double>(h_[delay + k]) * h_[delay + k];
  return sum;
}

void LmsPredictor::run(std::span<float> x, Taps taps, double mu) {
  if (taps.order < 1) return;
  if (flavour_ == LmsFlavour::Notch) {
    runFlavour<LmsFlavour::Notch>(x, taps.order, taps.delay, mu);
  } else {
    runFlavour<LmsFlavour::NoiseReduction>(x, taps.order, taps.delay, mu);
  }
}

template <LmsFlavour F>
void LmsPredictor::runFlavour(std::span<float> x, std::int32_t order, std::int32_t delay, double mu) {
  float* h = h_.data();
  float* w = w_.data();
  const float* hd = h + delay;  // the predictor's inputs: D+1 .. D+N frames back
  const std::int32_t span = order + delay;
  const auto n = static_cast<std::int32_t>(x.size());
  double energy = 0.0;  // sum of hd[k]^2 over the N active entries

  for (std::int32_t f = 0; f < n; ++f) {
    if (f % kEnergyResyncFrames == 0) energy = activeEnergy(order, delay);
    const float xf = x[f];
    float y = predict(hd, w, order);

    // The fixed normaliser keeps the adaptation stable only while
    // mu * sum(h^2) stays below it (about twice it is the normalised-LMS
    // bound). Loud inputs at a high order cross that easily, so beyond it
    // the step is normalised by mu * sum(h^2) itself, which caps the
    // effective normalised step at 1. Below it the arithmetic is the plain
    // fixed-normaliser update, bit for bit.
    const double muEnergy = mu * energy;
    const double normaliser = muEnergy > kNormaliser ? muEnergy : kNormaliser;

    float out;
    if constexpr (F == LmsFlavour::Notch) {
      float e = toF32(static_cast<double>(xf) - y);
      if (!std::isfinite(e)) {
        // Only a non-finite weight (or an absurd mu) gets here; start over
        // rather than keep writing garbage for good.
        restart();
        energy = 0.0;
        e = xf;  // the prediction of empty tables is 0
      }
      const float g = toF32(mu * e);
      for (std::int32_t k = 0; k < order; ++k)
        w[k] = toF32(static_cast<double>(g) * hd[k] / normaliser + w[k]);
      out = e;
    } else {
      if (!std::isfinite(y)) {
        restart();
        energy = 0.0;
        y = 0.0f;
      }
      const float e = toF32((static_cast<double>(xf) - y) * mu);
      for (std::int32_t k = 0; k < order; ++k) {
        w[k] = toF32(static_cast<double>(w[k]) * kLeak);
        w[k] = toF32(static_cast<double>(e) * hd[k] / normaliser + w[k]);
      }
      out = y;
    }

    // The history shifts after the update, so the frame just predicted is
    // not part of its own update. One entry enters the active window and
    // one leaves it.
    const float entering = delay > 0 ? h[delay - 1] : xf;
    const float leaving = h[span - 1];
    energy += static_cast<double>(entering) * entering - static_cast<double>(leaving) * leaving;
    for (std::int32_t j = span - 1; j >= 1; --j) h[j] = h[j - 1];
    h[0] = xf;
    x[f] = out;
  }

  // Weights are frozen between calls (and while the block is disabled): a
  // non-finite one left now would only be found at the next enabled call.
  for (std::int32_t k = 0; k < order; ++k) {
    if (!std::isfinite(w[k])) {
      restart();
      break;
    }
  }
}

void LmsBlock::process(TData in) {
  if (const LmsInitValues* init = handover_.adopt()) {
    frames_ = init->frameCount;
    delay_ = init->delay;
    if (init->latchesOrder) order_ = init->order;
    // The noise reduction clears with the order of its latest process call,
    // which only this side knows.
    predictor_.clear(order_, delay_);
  }
  if (readIntParam(in, enable, 0) > 0) {
    mu_ = readRealParam(in, mu, 0.0);
    order_ = readIntParam(in, order, 0);
    ArrayHandle* array = readArrayParam(samples);
    const std::int32_t c = channelOffset(readIntParam(in, channel, 0));
    const LmsPredictor::Taps taps = LmsPredictor::fitTaps(order_, delay_);
    // An order below 1 means no predictor: the channel passes untouched.
    if (array && taps.order > 0) {
      const SampleAccess s(*array);
      const std::span<float> x(x_.data(), static_cast<std::size_t>(clampFrameCount(frames_)));
      loadChannel(s, c, x);
      predictor_.run(x, taps, mu_);
      storeChannel(s, c, x, SampleWriteBack::Limited);
    }
  }
  fire(done);
}

}  // namespace orv
