#include "rx/SpectralNoiseReduction.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "base/Numeric.h"
#include "dsp/ChannelFrames.h"
#include "dsp/SmallBlocks.h"

namespace orv {

namespace {

// FFTW's planner is not thread-safe; several systems may be built at once
// (tests, batch runs), so planning and destroying plans is serialised.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

// Frames per second at 24000 Hz with a hop of 256: the time constants below
// are given in seconds and turned into per-frame factors with it.
constexpr double kFrameRate = 24000.0 / SpectralEstimator::kHop;

double perFrame(double seconds) { return std::exp(-1.0 / (seconds * kFrameRate)); }

// Decision-directed weight of the previous frame's clean estimate: higher
// is smoother but lags speech onsets, and on the measured speech the lag
// cost more than the smoothing gave (the presence weighting below keeps
// the pauses quiet instead).
constexpr float kDecisionDirected = 0.9f;
// The a-priori SNR a bin with speech is assumed to have when the noise
// tracker weighs speech against noise (15 dB).
constexpr float kPresenceSnr = 31.622777f;
// The gain rule sees half the tracked noise power: the tracker's estimate
// is what a pause holds, and taking it whole from speech bins costs more
// speech than it removes noise. The presence weighting, which uses the
// whole estimate, still takes the pauses down to the floor.
constexpr float kGainNoiseShare = 0.5f;
// Speech presence from the a-posteriori SNR (frame power over the whole
// noise estimate), smoothed over frames (time constant 40 ms: a vowel
// outlasts it, a single noise peak does not), then averaged over the
// bin and its next neighbours (local) and over 25 bins on either side
// (wide). Noise alone averages 1 there with little spread; below 2.5 dB no
// speech, above 7 dB surely speech (log-linear between). The lower end
// leaves room for noise that grows faster than the tracker follows.
const float kSnrSmoothing = static_cast<float>(perFrame(0.04));
constexpr std::int32_t kLocalBins = 1, kWideBins = 25;
// The noise estimate the presence is judged against is averaged over the
// bin and this many on either side: a bin's own estimate wanders by a
// few dB from frame to frame, and where it sits low that bin alone would
// look like speech for a while and sing in the pauses.
constexpr std::int32_t kNoiseSpread = 2;
const float kPresenceLow = 1.7782794f, kPresenceHigh = 5.0118723f;
// Weak speech (a quiet syllable, the end of a word) averages too little over
// the 2400 Hz to pass the wide judgement on its own. For 300 ms after a
// bin's wide neighbourhood last stood a third of the way up the ramp
// (about 4 dB), the wide judgement takes 2 dB less: speech stays open
// through its weak parts while a pause that has lasted longer is judged as
// strictly as before (noise that grows faster than the tracker rarely lights
// the neighbourhood that far, so it does not hold the door open).
constexpr float kHoldTrigger = 0.3f;
const float kHeldShift = 1.5848932f;  // 2 dB
const std::int32_t kHoldFrames = static_cast<std::int32_t>(0.3 * kFrameRate);
// A click is a stretch of kClickBlock samples (1.3 ms) whose energy is
// kClickRatio times the median of the stretches before it and of the rest
// of its hop, while the rest of the hop stays below kClickRest times the
// earlier median (a speech onset raises the whole hop or the next one).
constexpr float kClickRatio = 4.0f, kClickRest = 2.0f;
// In a frame with a click, no bin gives out more than this many times what it
// gave out in the frame before (or the floored noise, where that is more).
constexpr float kClickMargin = 16.0f;
// Smoothing of the noise estimate and of the stuck guard's presence.
const float kNoiseSmoothing = static_cast<float>(perFrame(0.07));
const float kPresenceSmoothing = static_cast<float>(perFrame(0.1));
// A bin whose presence stayed above this for long may still be noise that
// grew: its probability is held below 1 so the estimate keeps creeping up.
constexpr float kStuckPresence = 0.99f;
// The noise estimate of a bin may not rise above this many times the
// estimate a few bins away on either side (the larger side): broadband noise
// is smooth across 50 Hz, a carrier or a held harmonic is not.
constexpr float kPeakCap = 4.0f;
constexpr std::int32_t kCapNear = 4, kCapFar = 8;
// Frames averaged for the first noise estimate after a start.
constexpr std::int32_t kStartFrames = 4;
constexpr float kTiny = 1e-12f;

}  // namespace

SpectralEstimator::SpectralEstimator() {
  const std::lock_guard<std::mutex> lock(plannerMutex());
  time_ = fftwf_alloc_real(kFrame);
  freq_ = reinterpret_cast<float*>(fftwf_alloc_complex(kBins));
  auto* c = reinterpret_cast<fftwf_complex*>(freq_);
  // ESTIMATE plans are the same every run (MEASURE would time candidates
  // and could pick a different algorithm, hence different last bits).
  forward_ = fftwf_plan_dft_r2c_1d(kFrame, time_, c, FFTW_ESTIMATE);
  inverse_ = fftwf_plan_dft_c2r_1d(kFrame, c, time_, FFTW_ESTIMATE);
  // Periodic square-root Hann: its square overlap-adds to 1 at a hop of half
  // the frame, so analysis and synthesis windows together pass the signal
  // unchanged where the gain is 1. The 1/kFrame of the inverse transform is
  // folded in.
  for (std::int32_t i = 0; i < kFrame; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrame);
    window_[i] = static_cast<float>(std::sqrt(hann));
  }
  reset();
}

SpectralEstimator::~SpectralEstimator() {
  const std::lock_guard<std::mutex> lock(plannerMutex());
  fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
  fftwf_free(time_);
  fftwf_free(freq_);
}

void SpectralEstimator::reset() {
  input_.fill(0.0f);
  overlap_.fill(0.0f);
  output_.fill(0.0f);
  fill_ = 0;
  noise_.fill(0.0f);
  presence_.fill(0.0f);
  cleanPower_.fill(0.0f);
  smoothedSnr_.fill(0.0f);
  gain_.fill(1.0f);
  hold_.fill(0);
  blockEnergy_.fill(0.0f);
  click_ = clickBefore_ = false;
  frames_ = 0;
}

void SpectralEstimator::setReduction(double db) {
  const double r = std::isfinite(db) ? std::clamp(db, kMinReductionDb, kMaxReductionDb) : 20.0;
  floorGain_ = static_cast<float>(std::pow(10.0, -r / 20.0));
}

void SpectralEstimator::run(std::span<float> x) {
  for (float& s : x) {
    input_[kFrame - kHop + fill_] = s;
    s = output_[fill_];
    if (++fill_ == kHop) {
      processFrame();
      fill_ = 0;
    }
  }
}

void SpectralEstimator::processFrame() {
  for (std::int32_t i = 0; i < kFrame; ++i) time_[i] = input_[i] * window_[i];
  fftwf_execute(static_cast<fftwf_plan>(forward_));
  for (std::int32_t k = 0; k < kBins; ++k) {
    const float re = freq_[2 * k], im = freq_[2 * k + 1];
    power_[k] = re * re + im * im;
  }
  detectClick();
  if (!click_) trackNoise();
  applyGain();
  fftwf_execute(static_cast<fftwf_plan>(inverse_));

  const float scale = 1.0f / kFrame;
  for (std::int32_t i = 0; i < kFrame; ++i) overlap_[i] += time_[i] * window_[i] * scale;
  std::copy_n(overlap_.begin(), kHop, output_.begin());
  std::copy(overlap_.begin() + kHop, overlap_.end(), overlap_.begin());
  std::fill(overlap_.begin() + (kFrame - kHop), overlap_.end(), 0.0f);
  std::copy(input_.begin() + kHop, input_.end(), input_.begin());
  ++frames_;
}

// Clicks are impulsive and broadband: in a pause one lights a bin's
// neighbourhood like a speech onset, passes well above the floor and leaves
// the residual noise peaky, and it would lift the noise estimate. The frame
// that takes in a hop holding a click and the next one (which still holds
// it) therefore move neither the noise estimate nor the smoothed
// a-posteriori SNR the presence is judged on: the click is treated like what
// surrounds it, floored in a pause and passed with speech.
void SpectralEstimator::detectClick() {
  std::array<float, kClickBlocks> hop{};
  float peak = 0.0f;
  for (std::int32_t b = 0; b < kClickBlocks; ++b) {
    const float* x = input_.data() + (kFrame - kHop) + b * kClickBlock;
    float e = 0.0f;
    for (std::int32_t i = 0; i < kClickBlock; ++i) e += x[i] * x[i];
    hop[b] = e;
    peak = std::max(peak, e);
  }
  std::array<float, kClickHistory> sorted = blockEnergy_;
  std::nth_element(sorted.begin(), sorted.begin() + kClickHistory / 2, sorted.end());
  const float before = sorted[kClickHistory / 2];
  std::copy(blockEnergy_.begin() + kClickBlocks, blockEnergy_.end(), blockEnergy_.begin());
  std::copy(hop.begin(), hop.end(), blockEnergy_.end() - kClickBlocks);
  std::nth_element(hop.begin(), hop.begin() + kClickBlocks / 2, hop.end());
  const float rest = hop[kClickBlocks / 2];
  const bool quiet = frames_ > kClickHistory / kClickBlocks && before > kTiny && rest < kClickRest * before;
  const bool now = quiet && peak > kClickRatio * before && peak > kClickRatio * rest;
  click_ = now || (clickBefore_ && quiet);
  clickBefore_ = now;
}

// Speech-presence noise tracking: each bin's noise power moves towards the
// expected noise power given the frame, which is the frame's power where the
// bin is probably noise and the old estimate where it is probably speech.
void SpectralEstimator::trackNoise() {
  // The first frame after a start is half silence (the frame buffer starts
  // empty): the first estimate averages the frames after it.
  if (frames_ == 0) return;
  if (frames_ <= kStartFrames) {
    const float w = 1.0f / static_cast<float>(frames_);
    for (std::int32_t k = 0; k < kBins; ++k) noise_[k] += (power_[k] - noise_[k]) * w;
    return;
  }
  const float h1 = kPresenceSnr / (1.0f + kPresenceSnr);
  for (std::int32_t k = 0; k < kBins; ++k) {
    const float lambda = std::max(noise_[k], kTiny);
    const float gamma = std::min(power_[k] / lambda, 1e4f);
    float p = 1.0f / (1.0f + (1.0f + kPresenceSnr) * std::exp(-gamma * h1));
    presence_[k] = kPresenceSmoothing * presence_[k] + (1.0f - kPresenceSmoothing) * p;
    if (presence_[k] > kStuckPresence) p = std::min(p, kStuckPresence);
    const float expected = (1.0f - p) * power_[k] + p * lambda;
    noise_[k] = kNoiseSmoothing * lambda + (1.0f - kNoiseSmoothing) * expected;
  }
  // The peak cap, from sums over the neighbourhoods of the estimate before
  // capping (prefix sums keep it linear in the bins).
  std::array<double, kBins + 1> sum{};
  for (std::int32_t k = 0; k < kBins; ++k) sum[k + 1] = sum[k] + noise_[k];
  const auto mean = [&](std::int32_t a, std::int32_t b) {  // bins a..b-1 clipped to the spectrum
    a = std::max<std::int32_t>(a, 0);
    b = std::min<std::int32_t>(b, kBins);
    return b > a ? static_cast<float>((sum[b] - sum[a]) / (b - a)) : 0.0f;
  };
  for (std::int32_t k = 0; k < kBins; ++k) {
    const float side = std::max(mean(k - kCapFar, k - kCapNear + 1), mean(k + kCapNear, k + kCapFar + 1));
    if (side > 0.0f)
      gain_[k] = std::min(noise_[k], kPeakCap * side);
    else
      gain_[k] = noise_[k];
  }
  std::copy(gain_.begin(), gain_.end(), noise_.begin());
}

// Decision-directed a-priori SNR and the Wiener gain, with
// speech presence judged on the neighbourhood of each bin: a bin is pulled
// to the floor unless the a-posteriori SNR, smoothed over a few frames, says
// speech both in the bin's closest neighbours and across the 2400 Hz around
// it. A lone noise bin that peaks for a frame (what makes musical noise, and
// what keeps pauses from reaching the floor) has neither; a harmonic of
// speech has both.
void SpectralEstimator::applyGain() {
  const float floorSnr = floorGain_ * floorGain_;
  const float logFloor = std::log(floorGain_);
  sums_[0] = 0.0;
  for (std::int32_t k = 0; k < kBins; ++k) sums_[k + 1] = sums_[k] + noise_[k];
  for (std::int32_t k = 0; k < kBins; ++k) {
    const float noise = std::max(noise_[k], kTiny);
    const std::int32_t a = std::max<std::int32_t>(k - kNoiseSpread, 0),
                       b = std::min<std::int32_t>(k + kNoiseSpread + 1, kBins);
    const float spread = std::max(static_cast<float>((sums_[b] - sums_[a]) / (b - a)), kTiny);
    const float lambda = std::max(noise * kGainNoiseShare, kTiny);
    gamma_[k] = std::min(power_[k] / lambda, 1e4f);
    xi_[k] = std::max(kDecisionDirected * cleanPower_[k] / lambda +
                          (1.0f - kDecisionDirected) * std::max(gamma_[k] - 1.0f, 0.0f),
                      floorSnr);
    const float posterior = std::min(power_[k] / spread, 1e4f);
    if (!click_) smoothedSnr_[k] = kSnrSmoothing * smoothedSnr_[k] + (1.0f - kSnrSmoothing) * posterior;
  }
  sums_[0] = 0.0;
  for (std::int32_t k = 0; k < kBins; ++k) sums_[k + 1] = sums_[k] + smoothedSnr_[k];
  const auto mean = [&](std::int32_t a, std::int32_t b) {  // bins a..b-1 clipped to the spectrum
    a = std::max<std::int32_t>(a, 0);
    b = std::min<std::int32_t>(b, kBins);
    return static_cast<float>((sums_[b] - sums_[a]) / (b - a));
  };
  // 0 at or below kPresenceLow, 1 at or above kPresenceHigh, log-linear
  // between.
  const float span = std::log(kPresenceHigh / kPresenceLow);
  const auto ramp = [&](float snr) {
    if (snr <= kPresenceLow) return 0.0f;
    if (snr >= kPresenceHigh) return 1.0f;
    return std::log(snr / kPresenceLow) / span;
  };
  for (std::int32_t k = 0; k < kBins; ++k) {
    const float local = ramp(mean(k - kLocalBins, k + kLocalBins + 1));
    const float wideSnr = mean(k - kWideBins, k + kWideBins + 1);
    const float strict = ramp(wideSnr);
    if (strict > kHoldTrigger)
      hold_[k] = kHoldFrames;
    else if (hold_[k] > 0)
      --hold_[k];
    const float wide = hold_[k] > 0 ? ramp(wideSnr * kHeldShift) : strict;
    // Prior probability that speech is absent, and from it and the frame
    // the probability that it is present.
    const float present = local * wide, absent = 1.0f - present;
    const float v = xi_[k] * gamma_[k] / (1.0f + xi_[k]);
    const float p = present / (present + absent * (1.0f + xi_[k]) * std::exp(-std::min(v, 80.0f)) + kTiny);
    // The gain where speech is present is Wiener's. The log-spectral-amplitude
    // gain is gentler where the a-priori SNR is low, and those are mostly the
    // noise between and beside harmonics in bins the presence judgement
    // opens: measured on speech in white, pink and band noise, Wiener's gain
    // came out the same or up to 0.1 dB better in SNR gain on every kind.
    const float gSpeech = std::clamp(xi_[k] / (1.0f + xi_[k]), floorGain_, 1.0f);
    float g = std::exp(p * std::log(gSpeech) + (1.0f - p) * logFloor);
    if (click_) {
      // Where the presence judgement passes a bin anyway (one with speech,
      // or one the noise estimate says is empty), a click may not raise it
      // above what the frame before gave out there, or the floored noise.
      const float cap = kClickMargin * std::max(cleanPower_[k], floorSnr * noise_[k]);
      if (g * g * power_[k] > cap) g = std::sqrt(cap / power_[k]);
    }
    gain_[k] = g;
    cleanPower_[k] = g * g * power_[k];
  }
  for (std::int32_t k = 0; k < kBins; ++k) {
    freq_[2 * k] *= gain_[k];
    freq_[2 * k + 1] *= gain_[k];
  }
}

float fadeWeight(std::int32_t f, std::int32_t n) {
  if (n <= 0) return 1.0f;
  return static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (f + 0.5) / n));
}

void SpectralNoiseReduction::prepare() {
  if (owned_) return;
  owned_ = std::make_unique<SpectralEstimator>();
  // Release: the plans and buffers are complete before the streaming
  // thread can see the pointer.
  estimator_.store(owned_.get(), std::memory_order_release);
}

void SpectralNoiseReduction::process(TData in) {
  const std::int32_t mode = readIntParam(in, enable, 0);
  SpectralEstimator* const estimator = estimator_.load(std::memory_order_acquire);
  if (estimator && (mode == kOn || mode == kAside)) {
    const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
    offset_ = channelOffset(readIntParam(in, channel, 0));
    estimator->setReduction(readRealParam(in, reduction, 20.0));
    array_ = readArrayParam(samples);
    frames_ = array_ ? n : 0;
    if (array_) {
      const bool fresh = !ran_;
      if (fresh) estimator->reset();
      const SampleAccess s(*array_);
      const std::span<float> x(work_.data(), static_cast<std::size_t>(frames_));
      loadChannel(s, offset_, x);
      if (fresh) std::copy(x.begin(), x.end(), dry_.begin());
      estimator->run(x);
      if (mode == kOn) {
        if (fresh) {
          for (std::int32_t f = 0; f < frames_; ++f) {
            const float r = fadeWeight(f, frames_);
            x[f] = (1.0f - r) * dry_[f] + r * x[f];
          }
        }
        storeChannel(s, offset_, x, SampleWriteBack::Limited);
      }
    }
    ran_ = array_ != nullptr;
  } else {
    ran_ = false;
    frames_ = 0;  // nothing aside for a cross-fade
  }
  fire(done);
}

void SpectralNoiseReduction::crossFade(bool fadeIn) {
  if (!array_ || frames_ <= 0) return;
  const SampleAccess s(*array_);
  const std::span<float> y(dry_.data(), static_cast<std::size_t>(frames_));
  loadChannel(s, offset_, y);
  for (std::int32_t f = 0; f < frames_; ++f) {
    const float r = fadeIn ? fadeWeight(f, frames_) : 1.0f - fadeWeight(f, frames_);
    y[f] = (1.0f - r) * y[f] + r * work_[f];
  }
  storeChannel(s, offset_, y, SampleWriteBack::Limited);
}

}  // namespace orv
