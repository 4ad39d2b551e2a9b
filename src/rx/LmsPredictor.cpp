#include "rx/LmsPredictor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Numeric.h"
#include "dsp/ChannelFrames.h"
#include "dsp/SimdLanes.h"
#include "dsp/SmallBlocks.h"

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
  if (activeSimdWidth() == SimdWidth::Plain) {
    runPlain(x, taps, mu);
  } else {
    runFast(x, taps, mu);
  }
}

void LmsPredictor::runPlain(std::span<float> x, Taps taps, double mu) {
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

#define ORV_SIMD_KERNEL "rx/LmsWeightsKernel.inl"
#include "dsp/SimdLanes.inl"

namespace {

struct WeightUpdates {
  void (*notch)(float* w, const float* hd, std::int32_t order, double g, double normaliser);
  void (*leak)(float* w, const float* hd, std::int32_t order, double e, double normaliser);
};

constexpr WidthKernels kWeightUpdates{
    WeightUpdates{&simd_sse2::notchUpdate, &simd_sse2::leakUpdate},
    WeightUpdates{&simd_avx2::notchUpdate, &simd_avx2::leakUpdate},
    WeightUpdates{&simd_avx512::notchUpdate, &simd_avx512::leakUpdate},
    WeightUpdates{&simd_avx512x2::notchUpdate, &simd_avx512x2::leakUpdate},
};

// Two predictions at once, tap by tap: two independent serial sums side by
// side, each in its own order.
inline void predictTwoPlain(const float* ha, const float* wa, std::int32_t na, const float* hb,
                            const float* wb, std::int32_t nb, float& ya, float& yb) {
  ya = toF32(static_cast<double>(ha[0]) * wa[0]);
  yb = toF32(static_cast<double>(hb[0]) * wb[0]);
  const std::int32_t both = na < nb ? na : nb;
  std::int32_t k = 1;
  for (; k < both; ++k) {
    ya = toF32(static_cast<double>(ha[k]) * wa[k] + ya);
    yb = toF32(static_cast<double>(hb[k]) * wb[k] + yb);
  }
  for (std::int32_t j = k; j < na; ++j) ya = toF32(static_cast<double>(ha[j]) * wa[j] + ya);
  for (std::int32_t j = k; j < nb; ++j) yb = toF32(static_cast<double>(hb[j]) * wb[j] + yb);
}

// The pair's predictions of one step, and how many of them the fast route
// could not vouch for and recomputed the plain way. Returned in registers
// (the predictions in one SSE register).
struct TwoPredictions {
  float a, b;
  int recomputed;
};

// The plain sum where a fused kernel needs it, compiled apart from the
// kernels' targets: for the baseline, where nothing can fuse its steps.
[[gnu::noinline]] float plainSum(const float* hd, const float* w, std::int32_t order) {
  return predict(hd, w, order);
}

// The fused sums (rx/LmsSumsKernel.inl) at the two widths whose CPUs have
// FMA. Each width supplies the load of a table's first entries (never
// reading past them) and the check of eight steps against the double route,
// as the bits of the lanes that disagree.

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace sums_avx2 {
// Keeps the products out of a fused multiply-add with the sum after them:
// the check rounds twice, as the plain sum does.
[[gnu::always_inline]] inline __m256d unfused(__m256d v) {
  asm("" : "+x"(v));
  return v;
}
inline __m256 loadFirst(int taps, const float* p) {
  return _mm256_maskload_ps(
      p, _mm256_cmpgt_epi32(_mm256_set1_epi32(taps), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}
inline __m128 doubleSteps(__m128 h, __m128 w, __m128 previous) {
  const __m256d p = unfused(_mm256_mul_pd(_mm256_cvtps_pd(h), _mm256_cvtps_pd(w)));
  return _mm256_cvtpd_ps(_mm256_add_pd(p, _mm256_cvtps_pd(previous)));
}
inline unsigned mismatches(__m256 h, __m256 w, __m256 previous, __m256 sums) {
  const __m128 lo =
      doubleSteps(_mm256_castps256_ps128(h), _mm256_castps256_ps128(w), _mm256_castps256_ps128(previous));
  const __m128 hi = doubleSteps(_mm256_extractf128_ps(h, 1), _mm256_extractf128_ps(w, 1),
                                _mm256_extractf128_ps(previous, 1));
  const __m256i same =
      _mm256_cmpeq_epi32(_mm256_castps_si256(_mm256_set_m128(hi, lo)), _mm256_castps_si256(sums));
  return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xffu;
}
#include "rx/LmsSumsKernel.inl"
}  // namespace sums_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,fma")
namespace sums_avx512 {
// The zero-masked forms with every lane selected (see dsp/SimdLanes.inl).
constexpr __mmask8 kAllLanes = 0xff;
[[gnu::always_inline]] inline __m512d unfused(__m512d v) {
  asm("" : "+v"(v));
  return v;
}
inline __m256 loadFirst(int taps, const float* p) {
  return _mm256_maskz_loadu_ps(static_cast<__mmask8>((1u << taps) - 1u), p);
}
inline unsigned mismatches(__m256 h, __m256 w, __m256 previous, __m256 sums) {
  const __m512d p =
      unfused(_mm512_mul_pd(_mm512_maskz_cvtps_pd(kAllLanes, h), _mm512_maskz_cvtps_pd(kAllLanes, w)));
  const __m256 steps =
      _mm512_maskz_cvtpd_ps(kAllLanes, _mm512_add_pd(p, _mm512_maskz_cvtps_pd(kAllLanes, previous)));
  return _mm256_cmpneq_epi32_mask(_mm256_castps_si256(steps), _mm256_castps_si256(sums));
}
#include "rx/LmsSumsKernel.inl"
}  // namespace sums_avx512
#pragma GCC pop_options

// The double route's sums in the same shape, for the widths without FMA.
TwoPredictions plainTwo(const float* ha, const float* wa, std::int32_t na, const float* hb, const float* wb,
                        std::int32_t nb) {
  TwoPredictions p{};
  predictTwoPlain(ha, wa, na, hb, wb, nb, p.a, p.b);
  return p;
}
float plainOne(const float* h, const float* w, std::int32_t n) { return predict(h, w, n); }

struct Sums {
  TwoPredictions (*two)(const float* ha, const float* wa, std::int32_t na, const float* hb, const float* wb,
                        std::int32_t nb);
  float (*one)(const float* h, const float* w, std::int32_t n);
};

bool cpuHasFma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

// The sums the predictor's kernels run at now.
Sums activeSums() {
  static const bool fma = cpuHasFma();
  if (fma) {
    switch (kernelWidth(SimdKernel::LmsWeights)) {
      case SimdWidth::Avx512:
        return {&sums_avx512::fusedTwo, &sums_avx512::fusedOne};
      case SimdWidth::Avx2:
        return {&sums_avx2::fusedTwo, &sums_avx2::fusedOne};
      case SimdWidth::Plain:
      case SimdWidth::Sse2:
        break;
    }
  }
  return {&plainTwo, &plainOne};
}

// What the notch's write-back leaves in the buffer, loaded again as float32.
inline float writtenBack(float v) { return static_cast<float>(truncToInt(clampSampleReal(v))); }

}  // namespace

// One fast pass of a predictor over at most kSlideFrames frames: the frame
// recurrence of runFlavour, with the history as a window sliding down a
// longer table.
class LmsPredictor::Pass {
 public:
  Pass(LmsPredictor& p, Taps taps, double mu)
      : p_(p),
        order_(taps.order),
        delay_(taps.delay),
        span_(taps.order + taps.delay),
        mu_(mu),
        updates_(kWeightUpdates.at(kernelWidth(SimdKernel::LmsWeights))) {
    std::copy_n(p_.h_.begin(), span_, p_.slide_.begin() + base_);
  }

  const float* hd() const { return p_.slide_.data() + base_ + delay_; }
  const float* w() const { return p_.w_.data(); }
  std::int32_t order() const { return order_; }

  void beginFrame() {
    if (frame_ % kEnergyResyncFrames == 0) {
      const float* h = hd();
      energy_ = 0.0;
      for (std::int32_t k = 0; k < order_; ++k) energy_ += static_cast<double>(h[k]) * h[k];
    }
  }

  // The rest of the frame once its prediction y is known: the update, the
  // history step; returns the frame's output.
  float finish(float xf, float y) {
    const double muEnergy = mu_ * energy_;
    const double normaliser = muEnergy > kNormaliser ? muEnergy : kNormaliser;
    float out;
    if (p_.flavour_ == LmsFlavour::Notch) {
      float e = toF32(static_cast<double>(xf) - y);
      if (!std::isfinite(e)) {
        restart();
        e = xf;
      }
      const float g = toF32(mu_ * e);
      updates_.notch(p_.w_.data(), hd(), order_, g, normaliser);
      out = e;
    } else {
      if (!std::isfinite(y)) {
        restart();
        y = 0.0f;
      }
      const float e = toF32((static_cast<double>(xf) - y) * mu_);
      updates_.leak(p_.w_.data(), hd(), order_, e, normaliser);
      out = y;
    }
    float* h = p_.slide_.data() + base_;
    const float entering = delay_ > 0 ? h[delay_ - 1] : xf;
    const float leaving = h[span_ - 1];
    energy_ += static_cast<double>(entering) * entering - static_cast<double>(leaving) * leaving;
    --base_;
    p_.slide_[static_cast<std::size_t>(base_)] = xf;
    ++frame_;
    return out;
  }

  // The window back into the table (only the entries in use: the others
  // keep what they held), then the check of the weights between calls.
  void end() {
    std::copy_n(p_.slide_.begin() + base_, span_, p_.h_.begin());
    for (std::int32_t k = 0; k < order_; ++k) {
      if (!std::isfinite(p_.w_[k])) {
        p_.restart();
        break;
      }
    }
  }

 private:
  void restart() {
    p_.restart();
    std::fill_n(p_.slide_.begin() + base_, span_, 0.0f);
    energy_ = 0.0;
  }

  LmsPredictor& p_;
  std::int32_t order_, delay_, span_;
  double mu_;
  WeightUpdates updates_;
  std::int32_t base_ = kSlideFrames;
  std::int32_t frame_ = 0;
  double energy_ = 0.0;
};

void LmsPredictor::runFast(std::span<float> x, Taps taps, double mu) {
  if (taps.order < 1) return;
  const Sums sums = activeSums();
  while (!x.empty()) {
    const std::span<float> part = x.first(std::min<std::size_t>(x.size(), kSlideFrames));
    Pass pass(*this, taps, mu);
    for (float& v : part) {
      pass.beginFrame();
      v = pass.finish(v, sums.one(pass.hd(), pass.w(), taps.order));
    }
    pass.end();
    x = x.subspan(part.size());
  }
}

void LmsPredictor::runPair(LmsPredictor& first, Taps firstTaps, double firstMu, LmsPredictor& second,
                           Taps secondTaps, double secondMu, std::span<float> x) {
  const auto n = static_cast<std::int32_t>(x.size());
  if (firstTaps.order < 1 || secondTaps.order < 1 || n > kSlideFrames || &first == &second) {
    first.runFast(x, firstTaps, firstMu);
    for (float& v : x) v = writtenBack(v);
    second.runFast(x, secondTaps, secondMu);
    return;
  }
  if (n == 0) return;
  const Sums sums = activeSums();
  Pass a(first, firstTaps, firstMu), b(second, secondTaps, secondMu);
  a.beginFrame();
  float pending = writtenBack(a.finish(x[0], sums.one(a.hd(), a.w(), a.order())));
  for (std::int32_t f = 1; f < n; ++f) {
    a.beginFrame();
    b.beginFrame();
    const TwoPredictions y = sums.two(a.hd(), a.w(), a.order(), b.hd(), b.w(), b.order());
    const float e = a.finish(x[f], y.a);
    x[f - 1] = b.finish(pending, y.b);
    pending = writtenBack(e);
  }
  b.beginFrame();
  x[n - 1] = b.finish(pending, sums.one(b.hd(), b.w(), b.order()));
  a.end();
  b.end();
}

int LmsPredictor::predictTwo(const float* ha, const float* wa, std::int32_t na, const float* hb,
                             const float* wb, std::int32_t nb, float& ya, float& yb) {
  const TwoPredictions p = activeSums().two(ha, wa, na, hb, wb, nb);
  ya = p.a;
  yb = p.b;
  return p.recomputed;
}

LmsBlock::Call LmsBlock::begin(TData& in) {
  if (const LmsInitValues* init = handover_.adopt()) {
    frames_ = init->frameCount;
    delay_ = init->delay;
    if (init->latchesOrder) order_ = init->order;
    // The noise reduction clears with the order of its latest process call,
    // which only this side knows.
    predictor_.clear(order_, delay_);
  }
  Call c;
  if (readIntParam(in, enable, 0) > 0) {
    mu_ = readRealParam(in, mu, 0.0);
    order_ = readIntParam(in, order, 0);
    ArrayHandle* array = readArrayParam(samples);
    c.offset = channelOffset(readIntParam(in, channel, 0));
    c.taps = LmsPredictor::fitTaps(order_, delay_);
    // An order below 1 means no predictor: the channel passes untouched.
    if (c.taps.order > 0) c.array = array;
  }
  return c;
}

std::span<float> LmsBlock::frames() {
  return {x_.data(), static_cast<std::size_t>(clampFrameCount(frames_))};
}

void LmsBlock::run(const Call& c) {
  const SampleAccess s(*c.array);
  const std::span<float> x = frames();
  loadChannel(s, c.offset, x);
  predictor_.run(x, c.taps, mu_);
  storeChannel(s, c.offset, x, SampleWriteBack::Limited);
}

void LmsBlock::process(TData in) {
  const Call c = begin(in);
  if (c.array) run(c);
  fire(done);
}

void runLmsPair(LmsBlock& first, LmsBlock& second, TData in) {
  const LmsBlock::Call a = first.begin(in);
  if (!a.array) {
    fire(first.done);  // the first runs nothing: the second follows as usual
    return;
  }
  TData none;
  const LmsBlock::Call b = second.begin(none);
  const bool together = b.array == a.array && b.offset == a.offset && first.frames_ == second.frames_ &&
                        activeSimdWidth() != SimdWidth::Plain;
  if (together) {
    const SampleAccess s(*a.array);
    const std::span<float> x = first.frames();
    loadChannel(s, a.offset, x);
    LmsPredictor::runPair(first.predictor_, a.taps, first.mu_, second.predictor_, b.taps, second.mu_, x);
    storeChannel(s, a.offset, x, SampleWriteBack::Limited);
  } else {
    first.run(a);
    if (b.array) second.run(b);
  }
  fire(second.done);
}

}  // namespace orv
