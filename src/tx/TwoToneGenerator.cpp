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

// Both generators are planned here and handed over as one value, so a
// buffer can never run between the two restarts: the tones always start
// again together, in phase.
void TwoToneGenerator::init(TData in) {
  Restarts& r = restarts_.prepare();
  r.first = first_.plan(in);
  r.second = second_.plan(in);
  restarts_.publish();
}

void TwoToneGenerator::process(TData in) {
  if (const Restarts* r = restarts_.adopt()) {
    first_.restartNow(r->first);
    second_.restartNow(r->second);
  }
  first_.process(in);
}

}  // namespace orv
