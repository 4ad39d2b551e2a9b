#pragma once
// Phase limiter: the driven signal is fed in parallel to five second-order
// all-pass sections centred at 125, 250, 500, 1000 and 2000 Hz; each
// section's phase-rotated copy is hard-clipped at a common level and the
// clipped copies are added with fixed weights. A peak that one rotation
// clips hard is spread differently by the others, so the sum keeps more of
// the speech than a single clipper would.
//
// Each section's state takes the unclipped output (the all-pass itself runs
// linearly; only what goes into the sum is clipped). The state is float32,
// starts at 0 with the program, is never reset, and is shared by the left
// and right passes. Each output is evaluated in extended precision and
// rounded to float32 where it is stored.

#include <array>
#include <cstdint>
#include <span>

#include "base/Elements.h"
#include "base/Extended.h"
#include "base/Handover.h"
#include "base/Numeric.h"
#include "base/Params.h"
#include "dsp/Biquad.h"
#include "dsp/SmallBlocks.h"

namespace orv {

constexpr std::size_t kPhaseSections = 5;
constexpr std::array<double, kPhaseSections> kPhaseCentresHz{125.0, 250.0, 500.0, 1000.0, 2000.0};

// (b0 + b1·z^-1 + b2·z^-2) / (1 + a1·z^-1 + a2·z^-2), b0 = a2, b1 = a1,
// b2 = 1: unit gain everywhere, 180° phase shift at the centre.
struct AllPass {
  float b0 = 0.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

// Design for a centre (Hz), sample rate (Hz) and quality. A centre outside
// 0 < f < fs/2 (or a quality of 0 or below) has no stable design; such a
// section gets all-zero coefficients and adds nothing to the sum.
AllPass designAllPass(double centreHz, std::int32_t sampleRateHz, double quality);

struct PhaseClipSettings {
  std::array<AllPass, kPhaseSections> section{};
  std::array<double, kPhaseSections> weight{};
};

// Kernel: one pass over a channel's frames, section by section over the
// whole span: y = AP_k(x), clipped to ±level, sum = Σ w_k·clip(y) in float32.
// `level` is in sample units. The sum is not clamped here.
void runPhaseClip(const PhaseClipSettings& s, double level, std::span<BiquadState, kPhaseSections> state,
                  std::span<const float> x, std::span<float> sum);

// The block. Pins: `sampleRate`, `frameCount`, `weights[0..4]`, `quality`,
// read by init() in that order; `leftEnable`, `rightEnable`, `samples` and
// `level` (fraction of full scale) read by process(): leftEnable, then if
// enabled samples and level, then rightEnable, then if enabled samples and
// level again. The written sample is the sum clamped to -32767..32767 and
// truncated toward zero. `done` fires empty at the end of every process().
//
// Holds about 80 KB of work arrays: a member of a container created once.
class PhaseClipBlock {
 public:
  DataPin samples, sampleRate, frameCount, quality, leftEnable, rightEnable, level;
  std::array<DataPin, kPhaseSections> weights;
  EventLink done;

  // User-interface thread (the chain calls it at start-up only).
  void init(TData in = {});

  // Streaming thread.
  void process(TData in = {});

 private:
  struct Latched {
    std::int32_t frameCount = 0;  // 0..kMaxFrames
    PhaseClipSettings settings;
  };

  Handover<Latched> handover_;
  // Streaming thread only.
  std::array<BiquadState, kPhaseSections> state_{};
  // One channel's frames of the pass: scratch, loaded before it is read, so
  // left unzeroed (the pages past a block's frames are never touched).
  std::array<float, kMaxFrames> input_;
  std::array<float, kMaxFrames> sum_{};
};

// The container: a route switch on `alwaysOn` (0 passes the buffer on
// untouched, 1 runs the limiter), the drive (a gain block: right channel ×
// `phaseLimGain`, truncated and clamped), then the PhaseClipBlock on the
// right channel with the weights 0.5, 0.87, 1.0, 0.87, 0.5 and Q 0.5 at
// level `phaseLimLevel`.
class PhaseLimiter {
 public:
  DataPin samples, sampleRate, frameCount, alwaysOn, phaseLimLevel, phaseLimGain;
  EventLink done;

  PhaseLimiter();
  PhaseLimiter(const PhaseLimiter&) = delete;
  PhaseLimiter& operator=(const PhaseLimiter&) = delete;

  void init(TData in = {});
  void process(TData in = {});

 private:
  void wire();

  RouteSwitch switch_;
  GainBlock drive_;
  PhaseClipBlock clip_;
  Constant right_ = Constant::ofInt(1);
  Constant leftOff_ = Constant::ofInt(0);
  Constant quality_ = Constant::ofReal(0.5);
  std::array<Constant, kPhaseSections> weight_{Constant::ofReal(0.5), Constant::ofReal(0.87),
                                               Constant::ofReal(1.0), Constant::ofReal(0.87),
                                               Constant::ofReal(0.5)};
};

}  // namespace orv
