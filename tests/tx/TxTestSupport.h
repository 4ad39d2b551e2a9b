#pragma once
// Fixtures shared by the transmit block tests: pin values, a done counter,
// signal generators and an amplitude measurement.

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"

namespace orv::txtest {

constexpr std::int32_t kFs = 24000;
constexpr std::int32_t kFrames = 2048;

// Owns the constants pins are linked to (stable addresses).
struct PinValues {
  std::deque<Constant> constants;
  EventLink integer(std::int32_t v) {
    constants.push_back(Constant::ofInt(v));
    return constants.back().var();
  }
  EventLink real(double v) {
    constants.push_back(Constant::ofReal(v));
    return constants.back().var();
  }
};

struct DoneCounter {
  int count = 0;
  void hit(TData&) { ++count; }
  EventLink link() { return EventLink::to<&DoneCounter::hit>(*this); }
};

inline std::unique_ptr<SampleBuffer> makeBuffer() { return std::make_unique<SampleBuffer>(); }

inline EventLink samplesOf(SampleBuffer& b) { return EventLink::to<&SampleBuffer::samplesVar>(b); }

// Fills frames 0..n-1 of one channel (0 left, 1 right) from f(frame).
inline void fillChannel(SampleBuffer& b, std::int32_t channel, std::int32_t n,
                        const std::function<std::int32_t(std::int32_t)>& f) {
  for (std::int32_t k = 0; k < n; ++k) b[static_cast<std::size_t>(2 * k + channel)] = f(k);
}

inline std::vector<std::int32_t> channelOf(const SampleBuffer& b, std::int32_t channel, std::int32_t n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k)
    v[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(2 * k + channel)];
  return v;
}

// A deterministic pseudo-random sequence in -amp..amp (no global state).
struct Noise {
  std::uint32_t state = 12345u;
  std::int32_t next(std::int32_t amp) {
    state = state * 1664525u + 1013904223u;
    const double u = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);  // 0..1
    return static_cast<std::int32_t>(std::lround((2.0 * u - 1.0) * amp));
  }
};

// Amplitude of the component at `freqHz` in y, by a least-squares fit of
// a·sin + b·cos (+ offset) over the whole vector. `firstSample` is the
// absolute sample index of y[0], so the fit's phase reference is global.
inline double fitAmplitude(const std::vector<double>& y, double freqHz, std::int64_t firstSample,
                           double fs = kFs) {
  // Normal equations for [sin, cos, 1].
  double m[3][3] = {};
  double r[3] = {};
  const double w = 2.0 * std::numbers::pi * freqHz / fs;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double t = w * static_cast<double>(firstSample + static_cast<std::int64_t>(i));
    const double basis[3] = {std::sin(t), std::cos(t), 1.0};
    for (int p = 0; p < 3; ++p) {
      r[p] += basis[p] * y[i];
      for (int q = 0; q < 3; ++q) m[p][q] += basis[p] * basis[q];
    }
  }
  // Gaussian elimination (the matrix is well conditioned for a window of
  // many samples and a frequency away from 0 and fs/2).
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

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

// Streams a continuous sine of `amplitude` (sample units) at `freqHz` on one
// channel through `process`, `buffers` buffers of `n` frames; returns the
// last buffer's output of that channel and its first absolute frame index.
struct SineRun {
  std::vector<double> last;
  std::int64_t firstFrame = 0;
};
inline SineRun streamSine(SampleBuffer& b, std::int32_t channel, double freqHz, double amplitude, int buffers,
                          const std::function<void()>& process, std::int32_t n = kFrames) {
  SineRun run;
  const double w = 2.0 * std::numbers::pi * freqHz / kFs;
  for (int blk = 0; blk < buffers; ++blk) {
    const std::int64_t first = static_cast<std::int64_t>(blk) * n;
    fillChannel(b, channel, n, [&](std::int32_t k) {
      return static_cast<std::int32_t>(std::lround(amplitude * std::sin(w * static_cast<double>(first + k))));
    });
    process();
    run.firstFrame = first;
  }
  run.last.clear();
  for (std::int32_t v : channelOf(b, channel, n)) run.last.push_back(v);
  return run;
}

}  // namespace orv::txtest
