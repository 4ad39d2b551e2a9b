#pragma once
// The transmit band-pass: limits the transmit audio to BandLow..BandHigh
// with a 30th-order low-pass at the upper edge followed by a 30th-order
// high-pass at the lower edge, both on the right channel and unclamped. It
// also removes the upper image the sideband inversion leaves above
// BandHigh.
//
// Points: W0 init() and W2 bandChanged() (design the low-pass, then the
// high-pass, both from zero state), W1 process(), E0 done; D0 samples,
// D1 sampleRate, D2 frameCount, D3 bandLow, D4 bandHigh.
//
// About 120 KB of filter tables: a member of a container created once.

#include "app/elements/Elements.h"
#include "app/elements/Params.h"
#include "dsp/Butterworth.h"

namespace orv {

class TxBandPass {
 public:
  DataPin samples, sampleRate, frameCount, bandLow, bandHigh;
  EventLink done;

  TxBandPass();
  TxBandPass(const TxBandPass&) = delete;
  TxBandPass& operator=(const TxBandPass&) = delete;

  // User-interface thread.
  void init(TData in = {});
  void bandChanged(TData in = {}) { init(in); }

  // Streaming thread.
  void process(TData in = {});

 private:
  void wire();

  ButterworthLowPass lowPass_{FilterOutput::Plain};
  ButterworthHighPass highPass_{FilterOutput::Plain};
  Constant order_ = Constant::ofInt(30);
  Constant leftOff_ = Constant::ofInt(0);
  Constant rightOn_ = Constant::ofInt(1);
};

}  // namespace orv
