#pragma once
// Steady tones into one channel of the sample buffer, block by block, and
// the level that comes out.

#include <cmath>

#include "base/SampleBuffer.h"

namespace orv::test {

constexpr int kBlockFrames = 2048;
constexpr double kPi = 3.14159265358979323846;

// One block of a sine at `hz` (24000 Hz rate) into `channel`; `n` counts the
// frames written so far, so successive blocks continue the tone.
inline void fillTone(SampleBuffer& b, int channel, double hz, double amp, long& n) {
  for (int f = 0; f < kBlockFrames; ++f, ++n) {
    b[2 * f + channel] = static_cast<int>(std::lround(amp * std::sin(2 * kPi * hz * n / 24000.0)));
  }
}

inline double rms(const SampleBuffer& b, int channel) {
  double s = 0;
  for (int f = 0; f < kBlockFrames; ++f) s += double(b[2 * f + channel]) * b[2 * f + channel];
  return std::sqrt(s / kBlockFrames);
}

}  // namespace orv::test
