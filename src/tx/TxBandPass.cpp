#include "tx/TxBandPass.h"

#include "tx/TxSupport.h"

namespace orv {

TxBandPass::TxBandPass() { wire(); }

// Every route of the container, in one place.
void TxBandPass::wire() {
  lowPass_.samples = forwardPin(samples);
  lowPass_.sampleRate = forwardPin(sampleRate);
  lowPass_.frameCount = forwardPin(frameCount);
  lowPass_.cutoff = forwardPin(bandHigh);
  lowPass_.order = order_.var();
  lowPass_.leftOn = leftOff_.var();
  lowPass_.rightOn = rightOn_.var();
  lowPass_.done = workPoint<ButterworthFilter, &ButterworthFilter::process>(highPass_);

  highPass_.samples = forwardPin(samples);
  highPass_.sampleRate = forwardPin(sampleRate);
  highPass_.frameCount = forwardPin(frameCount);
  highPass_.cutoff = forwardPin(bandLow);
  highPass_.order = order_.var();
  highPass_.leftOn = leftOff_.var();
  highPass_.rightOn = rightOn_.var();
  highPass_.done = EventLink::to<&TxBandPass::finished>(*this);
}

void TxBandPass::init(TData& in) {
  lowPass_.design(in);
  highPass_.design(in);
}

void TxBandPass::process(TData& in) { lowPass_.process(in); }

}  // namespace orv
