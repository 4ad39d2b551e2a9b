/*
 * Holds the oscillator arithmetic and the mixer built on it. init() gathers the pins into one
 * restart and publishes it from the user-interface thread. process() adopts that restart on the
 * streaming thread, then multiplies each enabled channel by the running sine.
 */
#include "dsp/SineMixer.h"

#include <cmath>
#include <numbers>

#include "base/Numeric.h"

namespace orv {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

OscillatorStep oscillatorStep(std::int32_t frequencyHz, std::int32_t sampleRateHz) {
  if (sampleRateHz <= 0) return {};
  // Example: F 1000 and Fs 8000 give ω = π/4, α ≈ 0.2929 and β ≈ 0.7071.
  const double omega = frequencyHz * kTwoPi / sampleRateHz;
  const double half = std::sin(omega / 2.0);
  OscillatorStep k;
  // 2·sin²(ω/2) equals 1 − cos ω.
  k.alpha = half * half * 2.0;
  k.beta = std::sin(omega);
  return k;
}

RecursiveOscillator RecursiveOscillator::atPhase(double radians) {
  RecursiveOscillator o;
  o.s = std::sin(radians);
  o.c = std::cos(radians);
  return o;
}

OscillatorRestart planOscillators(std::int32_t frameCount, std::int32_t sampleRateHz,
                                  std::int32_t frequencyHz, double phaseDegrees, double amplitude) {
  OscillatorRestart r;
  // Frame count limited to the range the sample tables hold.
  r.frameCount = clampFrameCount(frameCount);
  r.sampleRateHz = sampleRateHz;
  r.frequencyHz = frequencyHz;
  r.amplitude = amplitude;
  // Degrees to radians. For example, 90° starts the left oscillator at s = 1 and c = 0.
  r.left = RecursiveOscillator::atPhase(phaseDegrees * kTwoPi / 360.0);
  // The right oscillator always starts at phase 0, whatever phaseDegrees is.
  r.right.s = 0.0;
  r.right.c = 1.0;
  r.step = oscillatorStep(frequencyHz, sampleRateHz);
  return r;
}

void SineMixer::init(TData in) {
  const std::int32_t frames = readIntParam(in, frameCount, 0);
  const std::int32_t fs = readIntParam(in, sampleRate, 0);
  const std::int32_t f = readIntParam(in, frequency, 0);
  const double phaseDegrees = readRealParam(in, phase, 0.0);
  // Amplitude is left at its default of 0; the mixer never reads it.
  osc_.restart(planOscillators(frames, fs, f, phaseDegrees));
}

void SineMixer::process(TData in) {
  // The factor is the sine before the step, so the first frame after init
  // is multiplied by sin(start phase).
  osc_.processChannels(
      in, leftOn, rightOn, samples,
      [](std::int32_t x, double sine, const OscillatorRestart&) { return truncToInt(x * sine); });
  fire(done);
}

}  // namespace orv
