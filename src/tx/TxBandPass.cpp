/*
 * Band-limits the right channel in place by running a low-pass at bandHigh and then a high-pass at
 * bandLow, both of the same order. init() designs both filters; process() starts at the low-pass,
 * whose done starts the high-pass.
 */
#include "tx/TxBandPass.h"

namespace orv {

TxBandPass::TxBandPass() { wire(); }

// Every route of the container, in one place.
void TxBandPass::wire() {
  lowPass_.samples = pullFrom(samples);
  lowPass_.sampleRate = pullFrom(sampleRate);
  lowPass_.frameCount = pullFrom(frameCount);
  lowPass_.cutoff = pullFrom(bandHigh);
  lowPass_.order = order_.var();
  lowPass_.leftOn = leftOff_.var();
  lowPass_.rightOn = rightOn_.var();
  lowPass_.done = EventLink::to<&ButterworthFilter::process>(highPass_);

  highPass_.samples = pullFrom(samples);
  highPass_.sampleRate = pullFrom(sampleRate);
  highPass_.frameCount = pullFrom(frameCount);
  highPass_.cutoff = pullFrom(bandLow);
  highPass_.order = order_.var();
  highPass_.leftOn = leftOff_.var();
  highPass_.rightOn = rightOn_.var();
  highPass_.done = forwardTo(done);
}

void TxBandPass::init(TData in) {
  lowPass_.design(in);
  highPass_.design(in);
}

void TxBandPass::process(TData in) { lowPass_.process(in); }

}  // namespace orv
