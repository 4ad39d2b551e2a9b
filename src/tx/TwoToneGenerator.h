#pragma once
// The two-tone test signal of the transmit chain: with toneOn lit the right
// channel is replaced by the sum of two sine tones of equal amplitude (a
// replacing generator at tone1Freq, then an adding one at tone2Freq), so
// everything downstream processes the test signal instead of the
// microphone. Both generators start at phase 0 on every init, so the two
// tones start in phase; with toneOn dark the buffer passes untouched and
// the oscillators stand still.
//
// init() and twoToneChanged() start the first generator, then the second.
// toneAmpl is a fraction of full scale.

#include "base/Elements.h"
#include "base/Params.h"
#include "dsp/ToneGenerator.h"

namespace orv {

class TwoToneGenerator {
 public:
  DataPin samples, sampleRate, frameCount, toneOn, tone1Freq, tone2Freq, toneAmpl;
  EventLink done;

  TwoToneGenerator();
  TwoToneGenerator(const TwoToneGenerator&) = delete;
  TwoToneGenerator& operator=(const TwoToneGenerator&) = delete;

  // User-interface thread.
  void init(TData in = {});
  void twoToneChanged(TData in = {}) { init(in); }

  // Streaming thread.
  void process(TData in = {});

 private:
  void wire();

  struct Restarts {
    OscillatorRestart first, second;
  };

  Handover<Restarts> restarts_;
  ToneGenerator first_{ToneMode::Replace};
  ToneGenerator second_{ToneMode::Add};
  Constant startPhase_ = Constant::ofReal(0.0);
  Constant leftOff_ = Constant::ofInt(0);
};

}  // namespace orv
