#include "tx/TwoToneGenerator.h"

namespace orv {

TwoToneGenerator::TwoToneGenerator() { wire(); }

// Every route of the container, in one place.
void TwoToneGenerator::wire() {
  for (ToneGenerator* g : {&first_, &second_}) {
    g->samples = pullFrom(samples);
    g->sampleRate = pullFrom(sampleRate);
    g->frameCount = pullFrom(frameCount);
    g->amplitude = pullFrom(toneAmpl);
    g->phase = startPhase_.var();
    g->leftOn = leftOff_.var();
    g->rightOn = pullFrom(toneOn);
  }
  first_.frequency = pullFrom(tone1Freq);
  second_.frequency = pullFrom(tone2Freq);
  first_.done = EventLink::to<&ToneGenerator::process>(second_);
  second_.done = forwardTo(done);
}

void TwoToneGenerator::init(TData in) {
  first_.init(in);
  second_.init(in);
}

void TwoToneGenerator::process(TData in) { first_.process(in); }

}  // namespace orv
