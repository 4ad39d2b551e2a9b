#include "dsp/BandPass.h"

#include <algorithm>

#include "dsp/SmallBlocks.h"

namespace orv {

BandPass::BandPass(FilterOutput output, std::int32_t channel)
    : channel_(channel), lowPass_(output), highPass_(output) {
  wire(channel);
}

// Every route of the container, in one place.
void BandPass::wire(std::int32_t channel) {
  for (ButterworthFilter* f :
       {static_cast<ButterworthFilter*>(&lowPass_), static_cast<ButterworthFilter*>(&highPass_)}) {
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

void BandPass::process(TData in) {
  // Each filter adopts a new design at the start of its own process(); here
  // both start together, so both adopt first.
  lowPass_.adoptDesign();
  highPass_.adoptDesign();
  if (!runAsOneCascade()) {
    lowPass_.process(in);  // the low-pass, then the high-pass through its done link
    return;
  }
  fire(done);
}

// The cascade of both filters when both run sections over the same frames;
// false when they are to run one after the other (a filter without sections,
// different frame counts, or the plain kernels chosen).
bool BandPass::runAsOneCascade() {
  const SimdWidth width = kernelWidth(SimdKernel::SectionWavefront);
  const auto& lp = lowPass_.handover_.current();
  const auto& hp = highPass_.handover_.current();
  const auto nl = static_cast<std::size_t>(lp.design.sections);
  const auto nh = static_cast<std::size_t>(hp.design.sections);
  if (width == SimdWidth::Plain || nl == 0 || nh == 0 || lp.frameCount != hp.frameCount) return false;

  ArrayHandle* array = readArrayParam(samples);
  if (!array) return true;  // nothing to filter; done still fires
  const SampleAccess s(*array);
  const std::int32_t offset = channelOffset(channel_);
  std::array<SectionLane, 2 * kButterworthMaxSections> lanes;
  std::array<BiquadState, 2 * kButterworthMaxSections> state;
  auto& lpState = offset == 0 ? lowPass_.left_ : lowPass_.right_;
  auto& hpState = offset == 0 ? highPass_.left_ : highPass_.right_;
  for (std::size_t k = 0; k < nl; ++k) {
    lanes[k] = butterworthLane(FilterKind::LowPass, lp.design.section[k]);
    state[k] = lpState[k];
  }
  for (std::size_t k = 0; k < nh; ++k) {
    lanes[nl + k] = butterworthLane(FilterKind::HighPass, hp.design.section[k]);
    state[nl + k] = hpState[k];
  }
  // The low-pass's write-back and the high-pass's load, inside the cascade.
  lanes[nl].input = writeBackInput(lowPass_.output());

  const std::span<float> work(lowPass_.work_.data(), static_cast<std::size_t>(lp.frameCount));
  loadChannel(s, offset, work);
  runSectionWavefront(width, std::span(lanes).first(nl + nh), std::span(state).first(nl + nh), work);
  storeChannel(s, offset, work, highPass_.output());
  std::copy_n(state.begin(), nl, lpState.begin());
  std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(nl), nh, hpState.begin());
  return true;
}

}  // namespace orv
