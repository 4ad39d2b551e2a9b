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

#include <array>
#include <cstdint>
#include <span>

#include "base/Elements.h"
#include "dsp/Butterworth.h"

namespace orv {

class DarkRoad;

class BandPass {
 public:
  DataPin samples, sampleRate, frameCount, bandLow, bandHigh;
  EventLink done;
  // Where the block may hand its pass instead of running it (dsp/DarkRoad.h);
  // none: it always runs it.
  DarkRoad* road = nullptr;

  // Both filters' sections as one cascade, with their state and the work
  // table, for a caller that loads and stores the channel itself.
  struct Cascade {
    std::array<SectionLane, 2 * kButterworthMaxSections> lanes;
    std::array<BiquadState, 2 * kButterworthMaxSections> state;
    std::size_t lowPassSections = 0;
    std::size_t count = 0;
    std::span<float> work;
    SampleWriteBack output = SampleWriteBack::Plain;

    std::span<const SectionLane> sections() const { return std::span(lanes).first(count); }
    std::span<BiquadState> sectionState() { return std::span(state).first(count); }
  };

  BandPass(FilterOutput output, std::int32_t channel);
  BandPass(const BandPass&) = delete;
  BandPass& operator=(const BandPass&) = delete;

  // User-interface thread.
  void init(TData in = {});
  // Streaming thread.
  void process(TData in = {});

  // Streaming thread, between process() and the next design adopted: whether
  // the filters run as one cascade (both have sections over the same frames
  // and the fast kernels run), the cascade itself and the state it leaves.
  bool runsAsOneCascade() const;
  void prepareCascade(Cascade& c);
  void keepCascade(const Cascade& c);
  std::int32_t frames() const;
  std::int32_t channelOffset() const;

 private:
  void wire(std::int32_t channel);
  bool runAsOneCascade();

  std::int32_t channel_;

  Constant order_ = Constant::ofInt(30), on_ = Constant::ofInt(1), off_ = Constant::ofInt(0);
  ButterworthLowPass lowPass_;
  ButterworthHighPass highPass_;
};

}  // namespace orv
