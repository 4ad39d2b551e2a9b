#pragma once
// Six-band equaliser of the transmit audio: a parallel bank of
// constant-peak band-pass filters at 100, 200, 400, 800, 1600 and 3200 Hz,
// summed with one linear gain per band. The bank is not a cascade, so with
// every gain at 1 the output is the sum of six band-passes, not the input.
//
// The band filters keep their state for the whole program: an init (new
// gains or coefficients) does not clear it, and the left and right passes
// share it. Coefficients and state are float32; each output is evaluated in
// extended precision and rounded to float32 where it is stored.
//
// Threads: init() runs on the user-interface thread and hands the new
// coefficients and gains over without a lock; process() adopts them at its
// next start, so a buffer is never computed with a mix of old and new ones.

#include <array>
#include <cstdint>
#include <span>

#include "base/Extended.h"
#include "base/Handover.h"
#include "base/Numeric.h"
#include "base/Params.h"
#include "dsp/Biquad.h"

namespace orv {

constexpr std::size_t kEqualiserBands = 6;
constexpr std::array<double, kEqualiserBands> kEqualiserCentresHz{100.0, 200.0, 400.0, 800.0, 1600.0, 3200.0};

// (b0 + b2·z^-2) / (1 + a1·z^-1 + a2·z^-2): 0 dB at the centre frequency.
struct PeakBandPass {
  float b0 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

// Design for a centre (Hz), sample rate (Hz) and quality. A centre that does
// not lie strictly between 0 and half the sample rate has no stable design
// (the pole radius would exceed 1 and the never-reset state would run away
// for good); such a band gets all-zero coefficients and stays silent.
PeakBandPass designPeakBandPass(double centreHz, std::int32_t sampleRateHz, double quality);

struct EqualiserSettings {
  std::array<PeakBandPass, kEqualiserBands> band{};
  std::array<double, kEqualiserBands> gain{};  // G1..G6, linear
};

// Kernel: one pass over a channel's frames. Band by band over the whole
// span, sum = Σ G_k · band_k(x), rounded to float32 at every store.
void runEqualiser(const EqualiserSettings& s, std::span<BiquadState, kEqualiserBands> state,
                  std::span<const float> x, std::span<float> sum);

// The same, bit for bit, with the bands interleaved: all six bands on one
// sample before the next, so their six independent feedback chains overlap
// (each sum is still built in band order). The plain kernel above is its
// reference.
void runEqualiserInterleaved(const EqualiserSettings& s, std::span<BiquadState, kEqualiserBands> state,
                             std::span<const float> x, std::span<float> sum);

// The block. Pins: `sampleRate`, `frameCount`, `gains[0..5]` (G1..G6),
// `quality`, read by init() in that order; `leftEnable`, `rightEnable`,
// `samples`, read by process() (leftEnable, samples if enabled,
// rightEnable, samples if enabled). `done` fires empty at the end of every
// process(). No clamping.
//
// Holds about 80 KB of work arrays: a member of a container created once.
class EqualiserBlock {
 public:
  DataPin samples, sampleRate, frameCount, quality, leftEnable, rightEnable;
  std::array<DataPin, kEqualiserBands> gains;
  EventLink done;

  // User-interface thread.
  void init(TData in = {});

  // Streaming thread.
  void process(TData in = {});

 private:
  struct Latched {
    std::int32_t frameCount = 0;  // 0..kMaxFrames
    EqualiserSettings settings;
  };

  void runPass(const SampleAccess& s, std::int32_t offset, const Latched& now);

  Handover<Latched> handover_;
  // Streaming thread only.
  std::array<BiquadState, kEqualiserBands> state_{};
  // One channel's frames of the pass: scratch, loaded before it is read, so
  // left unzeroed (the pages past a block's frames are never touched).
  std::array<float, kMaxFrames> input_;
  std::array<float, kMaxFrames> sum_{};
};

}  // namespace orv
