#include "tx/TwoToneGenerator.h"

#include "tx/TxSupport.h"

namespace orv {

TwoToneGenerator::TwoToneGenerator() { wire(); }

// Every route of the container, in one place.
void TwoToneGenerator::wire() {
  for (ToneGenerator* g : {&first_, &second_}) {
    g->samples = forwardPin(samples);
    g->sampleRate = forwardPin(sampleRate);
    g->frameCount = forwardPin(frameCount);
    g->amplitude = forwardPin(toneAmpl);
    g->phase = startPhase_.var();
    g->leftOn = leftOff_.var();
    g->rightOn = forwardPin(toneOn);
  }
  first_.frequency = forwardPin(tone1Freq);
  second_.frequency = forwardPin(tone2Freq);
  first_.done = workPoint<ToneGenerator, &ToneGenerator::process>(second_);
  second_.done = EventLink::to<&TwoToneGenerator::finished>(*this);
}

void TwoToneGenerator::init(TData& in) {
  first_.init(in);
  second_.init(in);
}

void TwoToneGenerator::process(TData& in) { first_.process(in); }

}  // namespace orv
