#pragma once
// Sine tone into one or both channels. The replacing variant overwrites the
// channel, the adding variant adds the tone to what the channel holds (two
// generators in a row make a two-tone signal). Neither clamps.

#include <cstdint>

#include "base/Params.h"
#include "dsp/SineMixer.h"

namespace orv {

enum class ToneMode : std::uint8_t { Replace, Add };

// Pins: `frameCount`, `sampleRate`, `frequency` (integer, Hz), `amplitude`
// (real, fraction of full scale), `phase` (real, degrees, left oscillator
// only), read by init() in that order; `leftOn`, `rightOn`, `samples`, read
// by process() (leftOn, samples if enabled, rightOn, samples if enabled).
// `done` fires empty at the end of every process().
class ToneGenerator {
 public:
  DataPin frameCount, sampleRate, frequency, amplitude, phase, leftOn, rightOn, samples;
  EventLink done;

  explicit ToneGenerator(ToneMode mode) : mode_(mode) {}

  // User-interface thread: latch the parameters (peak A = amplitude ×
  // 32767.0), restart both oscillators.
  void init(TData in = {});

  // Streaming thread.
  void process(TData in = {});

  ToneMode mode() const { return mode_; }

  // The two halves of init() for a container that restarts several
  // generators as one: plan() pulls the parameters (user-interface thread)
  // and restartNow() applies the plan (streaming thread, between buffers).
  OscillatorRestart plan(TData in = {});
  void restartNow(const OscillatorRestart& r) { osc_.applyNow(r); }

 private:
  ToneMode mode_;
  OscillatorPair osc_;
};

}  // namespace orv
