#pragma once
// The transmit band-pass: limits the transmit audio to BandLow..BandHigh on
// the right channel, unclamped. It also removes the upper image the
// sideband inversion leaves above BandHigh. bandChanged() designs both
// filters again, like init().

#include "dsp/BandPass.h"

namespace orv {

class TxBandPass : public BandPass {
 public:
  TxBandPass() : BandPass(FilterOutput::Plain, 1) {}
  void bandChanged(TData in = {}) { init(in); }
};

}  // namespace orv
