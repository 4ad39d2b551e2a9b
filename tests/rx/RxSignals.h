#pragma once
// Test signals and measurements for the receive blocks, all generated from
// fixed seeds so every run sees the same samples.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orv::testsig {

constexpr double kFs = 24000.0;
constexpr double kPi = 3.14159265358979323846;

inline int toSample(double v) { return static_cast<int>(std::clamp(std::lround(v), -32767L, 32767L)); }

// amplitude * sin(2 pi f n / Fs) plus Gaussian noise of standard deviation
// sigma, rounded to integers and kept within -32767..32767.
inline std::vector<int> toneInNoise(double amplitude, double hz, double sigma, int frames,
                                    unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<int> s(frames);
  for (int n = 0; n < frames; ++n) {
    double noise = 0.0;
    if (sigma > 0.0) {  // Box-Muller, so the sequence does not depend on the library's normal distribution
      const double u1 = 1.0 - u(rng), u2 = u(rng);
      noise = sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
    s[n] = toSample(amplitude * std::sin(2.0 * kPi * hz * n / kFs) + noise);
  }
  return s;
}

inline double rms(const std::vector<int>& s, int first, int count) {
  double sum = 0.0;
  for (int n = first; n < first + count; ++n) sum += static_cast<double>(s[n]) * s[n];
  return std::sqrt(sum / count);
}

// Amplitude of the hz component over s[first .. first+count) (count a whole
// number of periods), by projection onto sine and cosine.
inline double toneAmplitude(const std::vector<int>& s, double hz, int first, int count) {
  double a = 0.0, b = 0.0;
  for (int n = first; n < first + count; ++n) {
    const double ph = 2.0 * kPi * hz * n / kFs;
    a += s[n] * std::cos(ph);
    b += s[n] * std::sin(ph);
  }
  return 2.0 * std::hypot(a, b) / count;
}

}  // namespace orv::testsig
