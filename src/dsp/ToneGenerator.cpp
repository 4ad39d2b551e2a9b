/*
 * Turns the pin parameters into an oscillator plan, then on each block either overwrites or adds
 * the scaled sine in every enabled channel and fires done.
 */
#include "dsp/ToneGenerator.h"

#include "base/Numeric.h"

namespace orv {

OscillatorRestart ToneGenerator::plan(TData in) {
  const std::int32_t frames = readIntParam(in, frameCount, 0);
  const std::int32_t fs = readIntParam(in, sampleRate, 0);
  const std::int32_t f = readIntParam(in, frequency, 0);
  const double fraction = readRealParam(in, amplitude, 0.0);
  const double phaseDegrees = readRealParam(in, phase, 0.0);
  // The fraction of full scale becomes a peak sample value. For example, amplitude 0.5 gives
  // 16383.5, which is multiplied by the sine and truncated per sample.
  return planOscillators(frames, fs, f, phaseDegrees, fraction * 32767.0);
}

void ToneGenerator::init(TData in) { osc_.restart(plan(in)); }

void ToneGenerator::process(TData in) {
  if (mode_ == ToneMode::Replace) {
    osc_.processChannels(
        in, leftOn, rightOn, samples,
        [](std::int32_t, double sine, const OscillatorRestart& r) { return truncToInt(r.amplitude * sine); });
  } else {
    osc_.processChannels(in, leftOn, rightOn, samples,
                         [](std::int32_t x, double sine, const OscillatorRestart& r) {
                           return truncToInt(r.amplitude * sine + x);
                         });
  }
  fire(done);
}

}  // namespace orv
