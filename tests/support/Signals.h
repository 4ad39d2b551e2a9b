#pragma once
// Test signals generated from fixed seeds (every run sees the same samples)
// and the measurements the tests make on what comes out: one sine fitter
// for every tone level, an RMS, decibels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/SampleBuffer.h"
#include "support/Rig.h"

namespace orv::test {

// A deterministic pseudo-random sequence in -amp..amp (no global state).
struct Noise {
  std::uint32_t state = 12345u;
  std::int32_t next(std::int32_t amp) {
    state = state * 1664525u + 1013904223u;
    const double u = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);  // 0..1
    return static_cast<std::int32_t>(std::lround((2.0 * u - 1.0) * amp));
  }
};

inline std::int32_t toSample(double v) {
  return static_cast<std::int32_t>(std::clamp(std::lround(v), -32767L, 32767L));
}

// One channel's tone in uniform noise.
struct ChannelTone {
  double amplitude, hz;
  std::int32_t noise;
};

// Block `block` of a tone in noise on each channel of an interleaved stereo
// buffer of `frames` frames, continuing from block to block; the noise comes
// from `seed` + block.
inline void fillStereoBlock(SampleBuffer& buffer, std::int32_t frames, int block, std::uint32_t seed,
                            ChannelTone left, ChannelTone right) {
  Noise noise{seed + static_cast<std::uint32_t>(block)};
  for (std::int32_t f = 0; f < frames; ++f) {
    const double n = static_cast<double>(block) * frames + f;
    buffer[2 * f] = toSample(left.amplitude * std::sin(2 * kPi * left.hz * n / kFs) + noise.next(left.noise));
    buffer[2 * f + 1] =
        toSample(right.amplitude * std::sin(2 * kPi * right.hz * n / kFs) + noise.next(right.noise));
  }
}

// amplitude · sin(2π·hz·n/fs) plus Gaussian noise of standard deviation
// sigma, rounded and kept within -32767..32767.
inline std::vector<std::int32_t> toneInNoise(double amplitude, double hz, double sigma, std::int32_t frames,
                                             unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int32_t> s(static_cast<std::size_t>(frames));
  for (std::int32_t n = 0; n < frames; ++n) {
    double noise = 0.0;
    if (sigma > 0.0) {  // Box-Muller, so the sequence does not depend on the library's normal distribution
      const double u1 = 1.0 - u(rng), u2 = u(rng);
      noise = sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
    s[static_cast<std::size_t>(n)] = toSample(amplitude * std::sin(2.0 * kPi * hz * n / kFs) + noise);
  }
  return s;
}

// Amplitude of the component at `freqHz` in y, by a least-squares fit of
// a·sin + b·cos + offset: exact for a pure tone whatever the length of y
// (no whole number of periods needed). `firstSample` is the absolute sample
// index of y[0], so the phase reference is global.
template <class Samples>
double fitAmplitude(const Samples& y, double freqHz, std::int64_t firstSample = 0, double fs = kFs) {
  double m[3][3] = {};
  double r[3] = {};
  const double w = 2.0 * kPi * freqHz / fs;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double t = w * static_cast<double>(firstSample + static_cast<std::int64_t>(i));
    const double basis[3] = {std::sin(t), std::cos(t), 1.0};
    const double v = static_cast<double>(y[i]);
    for (int p = 0; p < 3; ++p) {
      r[p] += basis[p] * v;
      for (int q = 0; q < 3; ++q) m[p][q] += basis[p] * basis[q];
    }
  }
  // Gaussian elimination: well conditioned for many samples and a
  // frequency away from 0 and fs/2.
  for (int p = 0; p < 3; ++p) {
    for (int q = p + 1; q < 3; ++q) {
      const double f = m[q][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[q][c] -= f * m[p][c];
      r[q] -= f * r[p];
    }
  }
  double x[3];
  for (int p = 2; p >= 0; --p) {
    double s = r[p];
    for (int c = p + 1; c < 3; ++c) s -= m[p][c] * x[c];
    x[p] = s / m[p][p];
  }
  return std::hypot(x[0], x[1]);
}

// The same over y[first .. first+count), y's indexes being absolute frames.
template <class Samples>
double fitAmplitudeOver(const Samples& y, double freqHz, std::size_t first, std::size_t count) {
  const std::vector<double> part(y.begin() + static_cast<std::ptrdiff_t>(first),
                                 y.begin() + static_cast<std::ptrdiff_t>(first + count));
  return fitAmplitude(part, freqHz, static_cast<std::int64_t>(first));
}

template <class Samples>
double rms(const Samples& s, std::size_t first, std::size_t count) {
  double sum = 0.0;
  for (std::size_t n = first; n < first + count; ++n)
    sum += static_cast<double>(s[n]) * static_cast<double>(s[n]);
  return std::sqrt(sum / static_cast<double>(count));
}

// RMS of one channel over the first `frames` frames of the buffer.
inline double rms(const SampleBuffer& b, std::int32_t channel, std::int32_t frames = kFrames) {
  return rms(channelOf(b, channel, frames), 0, static_cast<std::size_t>(frames));
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

// One block of a sine at `hz` into `channel`; `n` counts the frames
// written so far, so successive blocks continue the tone.
inline void fillTone(SampleBuffer& b, std::int32_t channel, double hz, double amp, long& n,
                     std::int32_t frames = kFrames) {
  for (std::int32_t f = 0; f < frames; ++f, ++n)
    b[static_cast<std::size_t>(2 * f + channel)] =
        static_cast<std::int32_t>(std::lround(amp * std::sin(2 * kPi * hz * static_cast<double>(n) / kFs)));
}

// Streams a continuous sine of `amplitude` at `freqHz` on one channel
// through `process`, `buffers` buffers of `n` frames; returns the last
// buffer's output of that channel and its first absolute frame index.
struct SineRun {
  std::vector<double> last;
  std::int64_t firstFrame = 0;
};
template <class Process>
SineRun streamSine(SampleBuffer& b, std::int32_t channel, double freqHz, double amplitude, int buffers,
                   Process&& process, std::int32_t n = kFrames) {
  SineRun run;
  const double w = 2.0 * kPi * freqHz / kFs;
  for (int blk = 0; blk < buffers; ++blk) {
    const std::int64_t first = static_cast<std::int64_t>(blk) * n;
    fillChannel(b, channel, n, [&](std::int32_t k) {
      return static_cast<std::int32_t>(std::lround(amplitude * std::sin(w * static_cast<double>(first + k))));
    });
    process();
    run.firstFrame = first;
  }
  for (std::int32_t v : channelOf(b, channel, n)) run.last.push_back(v);
  return run;
}

// Gain of a steady tone through a chain, measured over the last of six
// blocks (the filters have settled by then).
template <class Process>
double measuredGain(SampleBuffer& buf, int channel, double hz, Process process) {
  long phase = 0;
  for (int block = 0; block < 6; ++block) {
    fillTone(buf, channel, hz, 10000, phase);
    process();
  }
  return rms(buf, channel) / (10000 / std::sqrt(2.0));
}

}  // namespace orv::test
