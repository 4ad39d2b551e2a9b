#include "dsp/BandPass.h"

#include <algorithm>

#include "dsp/DarkRoad.h"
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
  if (road && road->deferBandPass(*this)) {
    fire(done);
    return;
  }
  if (!runAsOneCascade()) {
    lowPass_.process(in);  // the low-pass, then the high-pass through its done link
    return;
  }
  fire(done);
}

bool BandPass::runsAsOneCascade() const {
  const auto& lp = lowPass_.handover_.current();
  const auto& hp = highPass_.handover_.current();
  return kernelWidth(SimdKernel::SectionWavefront) != SimdWidth::Plain && lp.design.sections > 0 &&
         hp.design.sections > 0 && lp.frameCount == hp.frameCount;
}

std::int32_t BandPass::frames() const { return lowPass_.handover_.current().frameCount; }

std::int32_t BandPass::channelOffset() const { return orv::channelOffset(channel_); }

void BandPass::prepareCascade(Cascade& c) {
  const auto& lp = lowPass_.handover_.current();
  const auto& hp = highPass_.handover_.current();
  const auto nl = static_cast<std::size_t>(lp.design.sections);
  const auto nh = static_cast<std::size_t>(hp.design.sections);
  const bool left = channelOffset() == 0;
  const auto& lpState = left ? lowPass_.left_ : lowPass_.right_;
  const auto& hpState = left ? highPass_.left_ : highPass_.right_;
  for (std::size_t k = 0; k < nl; ++k) {
    c.lanes[k] = butterworthLane(FilterKind::LowPass, lp.design.section[k]);
    c.state[k] = lpState[k];
  }
  for (std::size_t k = 0; k < nh; ++k) {
    c.lanes[nl + k] = butterworthLane(FilterKind::HighPass, hp.design.section[k]);
    c.state[nl + k] = hpState[k];
  }
  // The low-pass's write-back and the high-pass's load, inside the cascade.
  c.lanes[nl].input = writeBackInput(lowPass_.output());
  c.lowPassSections = nl;
  c.count = nl + nh;
  c.work = std::span(lowPass_.work_.data(), static_cast<std::size_t>(lp.frameCount));
  c.output = highPass_.output();
}

void BandPass::keepCascade(const Cascade& c) {
  const bool left = channelOffset() == 0;
  auto& lpState = left ? lowPass_.left_ : lowPass_.right_;
  auto& hpState = left ? highPass_.left_ : highPass_.right_;
  const auto nl = static_cast<std::ptrdiff_t>(c.lowPassSections);
  std::copy_n(c.state.begin(), nl, lpState.begin());
  std::copy(c.state.begin() + nl, c.state.begin() + static_cast<std::ptrdiff_t>(c.count), hpState.begin());
}

// The cascade of both filters when both run sections over the same frames;
// false when they are to run one after the other (a filter without sections,
// different frame counts, or the plain kernels chosen).
bool BandPass::runAsOneCascade() {
  if (!runsAsOneCascade()) return false;
  ArrayHandle* array = readArrayParam(samples);
  if (!array) return true;  // nothing to filter; done still fires
  const SampleAccess s(*array);
  Cascade c;
  prepareCascade(c);
  loadChannel(s, channelOffset(), c.work);
  runSectionWavefront(kernelWidth(SimdKernel::SectionWavefront), c.sections(), c.sectionState(), c.work);
  storeChannel(s, channelOffset(), c.work, c.output);
  keepCascade(c);
  return true;
}

}  // namespace orv
