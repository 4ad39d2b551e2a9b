#include "tx/Compressor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/ChannelFrames.h"
#include "dsp/SimdLanes.h"

namespace orv {

#define ORV_SIMD_KERNEL "tx/CompressorKernel.inl"
#include "dsp/SimdLanes.inl"

namespace {

constexpr WidthKernels kRootMeanSquares{&simd_sse2::rootMeanSquares, &simd_avx2::rootMeanSquares,
                                        &simd_avx512::rootMeanSquares, &simd_avx512x2::rootMeanSquares};
constexpr WidthKernels kRunningRootMeanSquares{
    &simd_sse2::runningRootMeanSquares, &simd_avx2::runningRootMeanSquares,
    &simd_avx512::runningRootMeanSquares, &simd_avx512x2::runningRootMeanSquares};
constexpr WidthKernels kEnvelopeAndGains{&simd_sse2::envelopeAndGains, &simd_avx2::envelopeAndGains,
                                         &simd_avx512::envelopeAndGains, &simd_avx512x2::envelopeAndGains};
constexpr WidthKernels kSmallIntegers{&simd_sse2::smallIntegers, &simd_avx2::smallIntegers,
                                      &simd_avx512::smallIntegers, &simd_avx512x2::smallIntegers};

// Where the gain stops falling: see compressorGain().
constexpr double kLevelSlope = 20.0 / (90.0 * 2.302585092994045684);

// A frame distance from a product of rate and time, truncated toward zero.
// A negative or not-a-number distance counts as 0 (the window must never
// start behind the current frame, where it would read frames that are
// already scaled, or outside the work array); a huge one is capped far
// beyond any buffer so the index arithmetic stays exact.
std::int64_t truncFrames(double v) {
  if (!(v > 0.0)) return 0;
  constexpr double kCap = 1e9;
  return static_cast<std::int64_t>(std::min(v, kCap));
}

}  // namespace

CompressorParams compressorParams(std::int32_t sampleRateHz, double thresholdPercent, double slopePercent,
                                  double lookAheadMs, double windowMs, double attackMs, double releaseMs) {
  const double fs = sampleRateHz;
  const double lookAheadS = lookAheadMs * 0.001;
  const double windowS = windowMs * 0.001;
  const double attackS = attackMs * 0.001;
  const double releaseS = releaseMs * 0.001;
  CompressorParams p;
  p.threshold = thresholdPercent * 0.01;
  p.slope = slopePercent * 0.01;
  p.attackCoeff = std::exp(-1.0 / (fs * attackS));
  p.releaseCoeff = std::exp(-1.0 / (fs * releaseS));
  p.lookAheadFrames = truncFrames(fs * lookAheadS);
  p.windowFrames = truncFrames(fs * windowS);
  return p;
}

// The threshold and slope arrive as fractions 0..1 of their sliders, the
// envelope in sample units. They meet on the program's own level scale:
// decibels above one sample unit, 0 dB at 1 unit and 90 dB at full scale
// (the scale of the transmit level bar), taken as a fraction of those 90 dB:
//
//   level(e) = (20·log10(e / 32767) + 90) / 90
//
// Why this scale: the compressor sits behind the limiters, whose output
// lies anywhere from about -75 dBFS (clip level 1/5000) to -14 dBFS (1/5),
// and behind nothing at all when the limiters are off. A threshold on this
// scale reaches every one of those levels (Tresh 50 % is -45 dBFS, 10 % is
// -81 dBFS), where a fraction of full scale would leave the compressor idle
// for any signal below -6 dBFS at the default Tresh of 50 %. Full scale is
// 1, so the gain drop (level - T)·S never exceeds 1 for in-range signals:
// at Gain 1 even Tresh 0 with Slope 100 % only reaches g = 0 at full scale.
double compressorLevel(double envelope) {
  if (!(envelope > 0.0)) return -std::numeric_limits<double>::infinity();
  return (20.0 * std::log10(envelope / 32767.0) + 90.0) / 90.0;
}

double compressorGain(double makeUpGain, double envelope, const CompressorParams& p) {
  double g = makeUpGain;
  const double level = compressorLevel(envelope);
  if (level > p.threshold) g = g - (level - p.threshold) * p.slope;
  // The linear law keeps lowering g as the level rises. On this scale the
  // output level moves with the input as d(out dB)/d(in dB) = 1 - k·S/g,
  // k = 20 / (90·ln 10): once g falls below k·S a louder input comes out
  // quieter, and at g < 0 the voice would be inverted and amplified again.
  // Both would make the transmitter go quiet (or worse) exactly when the
  // operator speaks up, so g stops at k·S, where the output stands still:
  // the curve flattens into a ceiling instead. With a make-up gain already
  // below that floor the gain stays at the make-up gain.
  const double floor = std::min(makeUpGain, kLevelSlope * p.slope);
  return g < floor ? floor : g;
}

double lookAheadRms(std::span<const float> x, std::int64_t k, const CompressorParams& p) {
  if (p.windowFrames < 1) return 0.0;  // an empty window sees nothing
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  const std::int64_t start = k + p.lookAheadFrames;
  const std::int64_t end = std::min(start + p.windowFrames, n);
  // Frames beyond the buffer count as 0: adding their 0 squares would leave
  // the sum exactly as it is, so the loop stops at the buffer end.
  double sum = 0.0;
  for (std::int64_t i = start; i < end; ++i) {
    const double v = x[static_cast<std::size_t>(i)];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(p.windowFrames));
}

LookAheadDetector::LookAheadDetector(std::span<const float> x, const CompressorParams& p)
    : x_(x), p_(p), n_(static_cast<std::int64_t>(x.size())) {
  if (p.windowFrames < 1) return;  // an empty window: lookAheadRms() gives 0 at once
  // Integers up to 2^26 in magnitude: their squares are exact, and so is a
  // window sum below 2^53.
  double largest = 0.0;
  if (!kSmallIntegers.at(kernelWidth(SimdKernel::CompressorGain))(x.data(), static_cast<int>(n_), largest))
    return;
  const double terms = static_cast<double>(std::min(p.windowFrames, n_));
  if (largest * largest * terms >= 9007199254740992.0) return;
  exact_ = true;
  const std::int64_t start = p.lookAheadFrames;
  const std::int64_t end = std::min(start + p.windowFrames, n_);
  for (std::int64_t i = start; i < end; ++i) sum_ += square(i);
}

// level(e) > T exactly when e > 32767·10^((90·T − 90) / 20). Below that
// bound by a relative margin of 1e-9, far beyond the few units in the last
// place by which the logarithm and the bound can each be off, the level
// lies below T for certain. A threshold outside the slider's range (or not
// a number) gets no shortcut: there the rounding of the level grows with T.
QuietBelowThreshold::QuietBelowThreshold(const CompressorParams& p) {
  if (!(std::fabs(p.threshold) <= 10.0)) return;
  below_ = 32767.0 * std::pow(10.0, (90.0 * p.threshold - 90.0) / 20.0) * (1.0 - 1e-9);
}

void LookAheadDetector::rmsChunk(std::int64_t k, int count, double* r) {
  if (!exact_) {
    for (int i = 0; i < count; ++i) r[i] = lookAheadRms(x_, k + i, p_);
    return;
  }
  // The window sums first (integers, exact), then their roots side by side.
  // Frame k + i's window gives way to frame k + i + 1's: frame k + i + D
  // leaves, k + i + D + N enters, each only while it lies in the buffer.
  const std::int64_t leavingFirst = k + p_.lookAheadFrames;
  const std::int64_t enteringFirst = leavingFirst + p_.windowFrames;
  const int bothMove = static_cast<int>(std::clamp<std::int64_t>(n_ - enteringFirst, 0, count));
  const int leavingMoves = static_cast<int>(std::clamp<std::int64_t>(n_ - leavingFirst, bothMove, count));
  const SimdWidth width = kernelWidth(SimdKernel::CompressorGain);
  const auto frames = static_cast<double>(p_.windowFrames);
  if (bothMove > 0) {
    const float* x = x_.data();
    sum_ = static_cast<std::int64_t>(kRunningRootMeanSquares.at(width)(
        x + leavingFirst, x + enteringFirst, bothMove, static_cast<double>(sum_), frames, r));
  }
  int i = bothMove;
  for (; i < leavingMoves; ++i) {
    r[i] = static_cast<double>(sum_);
    sum_ -= square(leavingFirst + i);
  }
  for (; i < count; ++i) r[i] = static_cast<double>(sum_);
  kRootMeanSquares.at(width)(r + bothMove, frames, r + bothMove, count - bothMove);
}

CompressorGainLaw::CompressorGainLaw(const CompressorParams& p)
    : params(p),
      below(QuietBelowThreshold(p).below()),
      floorSlope(kLevelSlope * p.slope),
      levelPerLn(20.0 / (90.0 * std::log(10.0))),
      levelAtOne((90.0 - 20.0 * std::log10(32767.0)) / 90.0),
      estimates(std::isfinite(p.threshold) && std::isfinite(p.slope)) {}

void smoothAndApplyCompressorGains(const CompressorGainLaw& law, double* env, const double* makeUp,
                                   float* frames, int count, double& envelope) {
  kEnvelopeAndGains.at(kernelWidth(SimdKernel::CompressorGain))(law, env, makeUp, frames, count, envelope);
}

void CompressorBlock::init(TData in) {
  Latched& d = handover_.prepare();
  d.sampleRate = readIntParam(in, sampleRate, 0);
  d.frameCount = clampFrameCount(readIntParam(in, frameCount, 0));
  handover_.publish();
}

void CompressorBlock::process(TData in) {
  if (handover_.adopt()) envelope_ = 0.0;
  const Latched& now = handover_.current();

  if (readIntParam(in, enable, 0) > 0) {
    const std::int32_t c = readIntParam(in, channel, 0) == 0 ? 0 : 1;
    const double thresholdPercent = readRealParam(in, threshold, 0.0);
    const double slopePercent = readRealParam(in, slope, 0.0);
    const double lookAheadMs = readRealParam(in, lookAhead, 0.0);
    const double windowMs = readRealParam(in, window, 0.0);
    const double attackMs = readRealParam(in, attack, 0.0);
    const double releaseMs = readRealParam(in, release, 0.0);
    const CompressorParams p = compressorParams(now.sampleRate, thresholdPercent, slopePercent, lookAheadMs,
                                                windowMs, attackMs, releaseMs);
    if (ArrayHandle* array = readArrayParam(samples)) {
      const SampleAccess s(*array);
      const std::span<float> x(frames_.data(), static_cast<std::size_t>(now.frameCount));
      loadChannel(s, c, x);
      const MakeUpPulls pulls =
          makeUpGain.readsStoredNumber() ? MakeUpPulls::PerChunk : MakeUpPulls::PerFrame;
      compressFrames(
          x, p, envelope_, [&] { return readRealParam(in, makeUpGain, 0.0); }, pulls);
      storeChannel(s, c, x, SampleWriteBack::Plain);
    }
  }
  fire(done);
}

}  // namespace orv
