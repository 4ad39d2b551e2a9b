// The spectral noise reduction on generated material: speech-like harmonic
// bursts in noise, a steady carrier in noise, and noise that grows.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "rx/SpectralNoiseReduction.h"

using namespace orv;

namespace {

constexpr double kRate = 24000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kDelay = SpectralEstimator::kDelay;

// Noise of unit RMS: white, or white through a 300-2700 Hz band (a sum of
// sines at random phases on a 10 Hz grid: the band is exact).
std::vector<double> makeNoise(bool band, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> v(n, 0.0);
  if (!band) {
    std::normal_distribution<double> g(0.0, 1.0);
    for (double& x : v) x = g(rng);
    return v;
  }
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  const int lines = (2700 - 300) / 10 + 1;
  const double amp = std::sqrt(2.0 / lines);
  for (int l = 0; l < lines; ++l) {
    const double w = 2.0 * kPi * (300.0 + 10.0 * l) / kRate, p = phase(rng);
    for (std::size_t i = 0; i < n; ++i) v[i] += amp * std::sin(w * static_cast<double>(i) + p);
  }
  return v;
}

// Speech-like bursts: 0.4 s of a 160 Hz voice (its harmonics from 320 Hz
// to 2560 Hz, falling 6 dB per octave, with a slow pitch glide), then 0.6 s
// of silence; unit RMS within a burst.
struct Bursts {
  std::vector<double> s;
  std::vector<bool> on;
};
Bursts makeBursts(std::size_t n) {
  Bursts b{std::vector<double>(n, 0.0), std::vector<bool>(n, false)};
  double phase = 0.0;
  double norm = 0.0;
  for (int h = 2; h <= 16; ++h) norm += 0.5 / (h * h);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double inCycle = std::fmod(t, 1.0);
    const double f0 = 160.0 * (1.0 + 0.1 * std::sin(2.0 * kPi * 0.7 * t));
    phase += 2.0 * kPi * f0 / kRate;
    if (inCycle >= 0.4) continue;
    b.on[i] = true;
    double v = 0.0;
    for (int h = 2; h <= 16; ++h) v += std::sin(h * phase) / h;
    b.s[i] = v / std::sqrt(norm);
  }
  return b;
}

std::vector<float> runEstimator(const std::vector<double>& x, double reductionDb) {
  SpectralEstimator e;
  e.setReduction(reductionDb);
  std::vector<float> y(x.begin(), x.end());
  // In 2048-frame blocks, as the chain hands them over.
  for (std::size_t i = 0; i < y.size(); i += 2048) {
    const std::size_t len = std::min<std::size_t>(2048, y.size() - i);
    e.run(std::span<float>(y.data() + i, len));
  }
  return y;
}

// Output sample i + kDelay belongs to input sample i.
double delayedEnergy(const std::vector<float>& y, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(y[i + kDelay]) * y[i + kDelay];
  return e;
}

}  // namespace

// Harmonic bursts at 10 dB SNR in noise, after two seconds to settle: the
// pauses lose at least 15 dB (and no more than the reduction allows, give
// or take), the part of the output that follows the bursts loses at most
// 1.5 dB. The burst loss is the least-squares gain of the clean bursts in
// the output, so the noise left in the bursts does not count as speech.
TEST(SpectralNoiseReduction, PausesLoseTheReductionAndSpeechLikeBurstsAlmostNothing) {
  struct Case {
    const char* name;
    bool band;
    double reductionDb;
    double minPauseLossDb, maxPauseLossDb;
  };
  const Case cases[] = {
      {"white noise, 20 dB", false, 20.0, 15.0, 21.0},
      {"band noise, 20 dB", true, 20.0, 15.0, 21.0},
      {"band noise, 10 dB", true, 10.0, 8.0, 10.5},
  };
  constexpr std::size_t kSeconds = 8;
  const std::size_t n = kSeconds * static_cast<std::size_t>(kRate);
  const Bursts b = makeBursts(n + kDelay);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> noise = makeNoise(c.band, n + kDelay, 11);
    const double noiseScale = 3000.0 * std::pow(10.0, -10.0 / 20.0);
    std::vector<double> x(n + kDelay), speech(n + kDelay);
    for (std::size_t i = 0; i < x.size(); ++i) {
      speech[i] = 3000.0 * b.s[i];
      x[i] = speech[i] + noiseScale * noise[i];
    }
    const std::vector<float> y = runEstimator(x, c.reductionDb);

    double pauseIn = 0.0, pauseOut = 0.0, cross = 0.0, clean = 0.0;
    for (std::size_t i = 2 * static_cast<std::size_t>(kRate); i < n; ++i) {
      // Judge pauses and bursts clear of their edges (the frames straddle them).
      const std::size_t edge = 1024;
      if (i < edge || i + edge >= n) continue;
      const bool pause = !b.on[i - edge] && !b.on[i] && !b.on[i + edge];
      const bool burst = b.on[i - edge] && b.on[i] && b.on[i + edge];
      const double out = y[i + kDelay];
      if (pause) {
        pauseIn += x[i] * x[i];
        pauseOut += out * out;
      } else if (burst) {
        cross += out * speech[i];
        clean += speech[i] * speech[i];
      }
    }
    const double pauseLossDb = 10.0 * std::log10(pauseIn / pauseOut);
    const double burstLossDb = -20.0 * std::log10(cross / clean);
    EXPECT_GE(pauseLossDb, c.minPauseLossDb);
    EXPECT_LE(pauseLossDb, c.maxPauseLossDb);
    EXPECT_LE(burstLossDb, 1.5);
    EXPECT_GE(burstLossDb, -0.5);
  }
}

// A steady carrier is the notch's business: ten seconds of it in white
// noise stay within 1 dB, where a tracker that took it for noise would have
// pulled it down to the floor.
TEST(SpectralNoiseReduction, ASteadyCarrierIsNotTakenForNoise) {
  const std::size_t n = 10 * static_cast<std::size_t>(kRate);
  const std::vector<double> noise = makeNoise(false, n, 3);
  std::vector<double> x(n);
  const double w = 2.0 * kPi * 1000.0 / kRate;
  for (std::size_t i = 0; i < n; ++i)
    x[i] = 3000.0 * std::sin(w * static_cast<double>(i)) + 1000.0 * noise[i];
  const std::vector<float> y = runEstimator(x, 20.0);
  // The last second: the carrier's amplitude by a fit at 1 kHz, output
  // delayed by the estimator's delay.
  double ss = 0.0, sc = 0.0, s2 = 0.0, c2 = 0.0;
  for (std::size_t i = n - 24000; i < n; ++i) {
    const double t = w * static_cast<double>(i - kDelay);
    ss += y[i] * std::sin(t);
    sc += y[i] * std::cos(t);
    s2 += std::sin(t) * std::sin(t);
    c2 += std::cos(t) * std::cos(t);
  }
  const double amplitude = std::hypot(ss / s2, sc / c2);
  EXPECT_NEAR(20.0 * std::log10(amplitude / 3000.0), 0.0, 1.0);
}

// Noise that steps up by 10 dB is followed within a few seconds: three
// seconds after the step the output is back near the floor below the new
// level, as it was below the old one.
TEST(SpectralNoiseReduction, NoiseThatGrowsIsFollowedWithinSeconds) {
  const std::size_t n = 8 * static_cast<std::size_t>(kRate);
  const std::size_t step = 4 * static_cast<std::size_t>(kRate);
  std::vector<double> x = makeNoise(true, n, 5);
  for (std::size_t i = 0; i < n; ++i) x[i] *= i < step ? 300.0 : 300.0 * std::sqrt(10.0);
  const std::vector<float> y = runEstimator(x, 20.0);
  auto lossDb = [&](std::size_t from, std::size_t to) {
    double in = 0.0;
    for (std::size_t i = from; i < to; ++i) in += x[i] * x[i];
    return 10.0 * std::log10(in / delayedEnergy(y, from, to));
  };
  const std::size_t second = static_cast<std::size_t>(kRate);
  EXPECT_GE(lossDb(step - second, step), 15.0);
  EXPECT_GE(lossDb(n - second - kDelay, n - kDelay), 15.0);
}

// Every threshold of the estimator is a ratio to the tracked noise, so the
// same material 20 or 40 dB quieter comes out the same, only quieter: the
// difference from the scaled full-level output stays 60 dB below it.
TEST(SpectralNoiseReduction, AQuieterInputComesOutTheSameOnlyQuieter) {
  const std::size_t n = 4 * static_cast<std::size_t>(kRate);
  const Bursts b = makeBursts(n);
  const std::vector<double> noise = makeNoise(true, n, 7);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 3000.0 * b.s[i] + 1000.0 * noise[i];
  const std::vector<float> loud = runEstimator(x, 20.0);
  for (const double dropDb : {20.0, 40.0}) {
    SCOPED_TRACE(dropDb);
    const double scale = std::pow(10.0, -dropDb / 20.0);
    std::vector<double> quietIn(n);
    for (std::size_t i = 0; i < n; ++i) quietIn[i] = x[i] * scale;
    const std::vector<float> quiet = runEstimator(quietIn, 20.0);
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = quiet[i] / scale - loud[i];
      signal += static_cast<double>(loud[i]) * loud[i];
      error += d * d;
    }
    EXPECT_LE(10.0 * std::log10(error / signal), -60.0);
  }
}

// Clicks in band noise (bursts of white noise ten times the noise's RMS,
// dying away over a millisecond, four a second) are not taken for speech:
// the output around each click loses as much as the noise around it, where a
// click that lit the presence judgement would pass far above the floor and
// leave the pause peaky.
TEST(SpectralNoiseReduction, ClicksInAPauseAreTakenDownWithTheNoise) {
  const std::size_t n = 8 * static_cast<std::size_t>(kRate);
  std::vector<double> x = makeNoise(true, n, 13);
  for (double& v : x) v *= 300.0;
  std::mt19937 rng(17);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<std::size_t> starts;
  for (std::size_t start = 2 * static_cast<std::size_t>(kRate); start + 4096 < n;
       start += 6000 + rng() % 1000) {
    starts.push_back(start);
    for (std::size_t i = 0; i < 120; ++i)
      x[start + i] += 3000.0 * g(rng) * std::exp(-static_cast<double>(i) / 25.0);
  }
  const std::vector<float> y = runEstimator(x, 20.0);
  double worstDb = 1e9;
  for (const std::size_t start : starts) {
    // The two frames that hold the click and a hop either side.
    const std::size_t from = start - 512, to = start + 768;
    double in = 0.0;
    for (std::size_t i = from; i < to; ++i) in += x[i] * x[i];
    worstDb = std::min(worstDb, 10.0 * std::log10(in / delayedEnergy(y, from, to)));
  }
  EXPECT_GE(worstDb, 17.0);
}
