#include "dsp/BandPass.h"

namespace orv {

BandPass::BandPass(FilterOutput output, std::int32_t channel) : lowPass_(output), highPass_(output) {
  wire(channel);
}

// Every route of the container, in one place.
void BandPass::wire(std::int32_t channel) {
  for (ButterworthFilter* f : {static_cast<ButterworthFilter*>(&lowPass_), static_cast<ButterworthFilter*>(&highPass_)}) {
    f->samples = pullFrom(samples);
    f->sampleRate = pullFrom(sampleRate);
    f->frameCount = pullFrom(frameCount);
    f->order = order_.var();
    f->leftOn = channel == 0 ? on_.var() : off_.var();
    f->rightOn = channel == 0 ? off_.var() : on_.var();
  }
  lowPass_.cutoff = pullFrom(bandHigh);
  highPass_.cutoff = pullFrom(bandLow);
  lowPass_.done = EventLink::to<&ButterworthFilter::process>(highPass_);
  highPass_.done = forwardTo(done);
}

void BandPass::init(TData in) {
  lowPass_.design(in);
  highPass_.design(in);
}

void BandPass::process(TData in) { lowPass_.process(in); }

}  // namespace orv
