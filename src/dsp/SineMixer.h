#pragma once
// The recursive sine oscillator and the frequency-shift mixer built on it.
//
// RecursiveOscillator advances a sine/cosine pair by a fixed angle per
// sample with a rotation recurrence instead of calling sin() per sample. It
// is never renormalised: its amplitude drifts by rounding only, which over
// the lengths it runs between restarts stays far below one sample step.
//
// SineMixer multiplies one or both channels by the oscillator's sine; the
// chains use it for sideband inversion (a product with a sine at the sum of
// the band edges mirrors the band onto itself). The tone generator shares
// the oscillator pair and its restart handover (ToneGenerator.h).

#include <cstdint>

#include "base/Handover.h"
#include "base/Params.h"

namespace orv {

// Step constants for the angle ω = 2π·F/Fs: α = 2·sin²(ω/2), β = sin ω.
struct OscillatorStep {
  double alpha = 0.0;
  double beta = 0.0;
};

// ω = F·2π/Fs. A sample rate <= 0 has no angle per sample; the oscillator
// then stands still (α = β = 0) instead of turning into not-a-number.
OscillatorStep oscillatorStep(std::int32_t frequencyHz, std::int32_t sampleRateHz);

struct RecursiveOscillator {
  double s = 0.0;  // sine
  double c = 0.0;  // cosine

  static RecursiveOscillator atPhase(double radians);

  // Advance by ω: from (sin θ, cos θ) to (sin(θ+ω), cos(θ+ω)).
  void step(const OscillatorStep& k) {
    const double t = s;
    s = s - (k.alpha * s - k.beta * c);
    c = c - (k.alpha * c + k.beta * t);
  }
};

// Everything an oscillator block's init latches, handed from the
// user-interface thread to the streaming thread as one value.
struct OscillatorRestart {
  std::int32_t frameCount = 0;  // 0..10000
  std::int32_t sampleRateHz = 0;
  std::int32_t frequencyHz = 0;
  double amplitude = 0.0;     // peak in sample units (tone generator only)
  RecursiveOscillator left;   // start value: the start phase
  RecursiveOscillator right;  // start value: always phase 0
  OscillatorStep step;
};

// The restart for a start phase in degrees (left oscillator only).
OscillatorRestart planOscillators(std::int32_t frameCount, std::int32_t sampleRateHz,
                                  std::int32_t frequencyHz, double phaseDegrees, double amplitude = 0.0);

// The two running oscillators of a block. restart() is the user-interface
// side; processChannels() is the streaming side, which adopts a pending
// restart before it steps the oscillators. Each oscillator only advances when its
// channel is processed, so a disabled channel's phase stands still.
class OscillatorPair {
 public:
  void restart(const OscillatorRestart& r) { handover_.publish(r); }
  // Streaming side: restart at once with a restart handed over by other
  // means (a container that restarts several oscillators as one).
  void applyNow(const OscillatorRestart& r) {
    now_ = r;
    left_ = r.left;
    right_ = r.right;
  }

  // The streaming side of a process() call: adopt a pending restart, then
  // for the left and then the right channel pull its enable pin and, if it
  // is above 0, the sample array, and run sample := op(sample, sine,
  // latched restart) over the latched frames, stepping that channel's
  // oscillator once per frame.
  template <class Op>
  void processChannels(TData& in, const DataPin& leftOn, const DataPin& rightOn, const DataPin& samples,
                       Op op) {
    adoptRestart();
    const OscillatorRestart& now = latched();
    for (std::int32_t offset = 0; offset < 2; ++offset) {
      if (readIntParam(in, offset == 0 ? leftOn : rightOn, 0) <= 0) continue;
      ArrayHandle* a = readArrayParam(samples);
      if (!a) continue;
      const SampleAccess s(*a);
      RecursiveOscillator& osc = offset == 0 ? left_ : right_;
      for (std::int32_t f = 0; f < now.frameCount; ++f) {
        const std::int32_t i = 2 * f + offset;
        s.set(i, op(s.get(i), osc.s, now));
        osc.step(now.step);
      }
    }
  }

 private:
  void adoptRestart() {
    if (const OscillatorRestart* r = handover_.adopt()) applyNow(*r);
  }
  const OscillatorRestart& latched() const { return now_; }

  Handover<OscillatorRestart> handover_;
  OscillatorRestart now_;      // streaming thread only: the restart in force
  RecursiveOscillator left_;   // streaming thread only
  RecursiveOscillator right_;  // streaming thread only
};

// Pins: `frameCount`, `sampleRate`, `frequency` (integer, Hz), `phase` (real,
// degrees), read by init() in that order; `leftOn`, `rightOn`, `samples`,
// read by process() (leftOn, samples if enabled, rightOn, samples if
// enabled). `done` fires empty at the end of every process(). No clamping:
// the factor never exceeds 1 in magnitude.
class SineMixer {
 public:
  DataPin frameCount, sampleRate, frequency, phase, leftOn, rightOn, samples;
  EventLink done;

  // User-interface thread: latch the parameters, restart both oscillators
  // (left at the start phase, right at phase 0).
  void init(TData in = {});

  // Streaming thread.
  void process(TData in = {});

 private:
  OscillatorPair osc_;
};

}  // namespace orv
