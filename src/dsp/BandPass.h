#pragma once
// A steep band-pass as both chains place it: a 30th-order low-pass at the
// upper edge, then a 30th-order high-pass at the lower edge, on one channel.
// The receive side uses the limited output variant on the left channel, the
// transmit side the plain variant on the right (RxBandPass, TxBandPass).
//
// The two filters run as one wavefront of sections, the write-back between
// them (truncation, and the clamp of the limited variant) done in the lanes:
// the same result as the low-pass writing its block back and the high-pass
// loading it again, in one pass over the block.
//
// init() designs the low-pass, then the high-pass, both from zero state.
//
// About 120 KB of filter tables: a member of a container created once.

#include <cstdint>

#include "base/Elements.h"
#include "dsp/Butterworth.h"

namespace orv {

class BandPass {
 public:
  DataPin samples, sampleRate, frameCount, bandLow, bandHigh;
  EventLink done;

  BandPass(FilterOutput output, std::int32_t channel);
  BandPass(const BandPass&) = delete;
  BandPass& operator=(const BandPass&) = delete;

  // User-interface thread.
  void init(TData in = {});
  // Streaming thread.
  void process(TData in = {});

 private:
  void wire(std::int32_t channel);
  bool runAsOneCascade();

  std::int32_t channel_;

  Constant order_ = Constant::ofInt(30), on_ = Constant::ofInt(1), off_ = Constant::ofInt(0);
  ButterworthLowPass lowPass_;
  ButterworthHighPass highPass_;
};

}  // namespace orv
