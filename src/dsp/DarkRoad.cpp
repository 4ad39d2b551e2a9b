/*
 * Holds each channel's deferred gain, band-pass and gain, and runs them at flush(). A channel with
 * a band-pass loads with its first gain folded in, runs the cascade as a wavefront, and stores
 * with its second gain folded in. A lone gain runs as its plain pass. Any pull of the samples
 * outside arrayQuietly() flushes first, as do open() and close().
 */
#include "dsp/DarkRoad.h"

#include "base/Params.h"
#include "dsp/BandPass.h"
#include "dsp/ChannelFrames.h"
#include "dsp/DarkRoadLanes.h"
#include "dsp/SectionWavefront.h"
#include "dsp/SimdWidth.h"
#include "dsp/SmallBlocks.h"

namespace orv {

void DarkRoad::open() {
  flush();
  // Under the plain kernels the road stays closed, so both defer calls return false and each block
  // runs its own pass.
  open_ = activeSimdWidth() != SimdWidth::Plain;
}

void DarkRoad::close() {
  flush();
  open_ = false;
}

ArrayHandle* DarkRoad::arrayQuietly(const DataPin& pin) {
  // While set, a pull through pullSamples() during the read skips the flush, so the held passes
  // stay held.
  quiet_ = true;
  ArrayHandle* array = readArrayParam(pin);
  quiet_ = false;
  return array;
}

void DarkRoad::pullSamples(TData& out) {
  if (!quiet_) flush();
  out = samples.pull();
}

bool DarkRoad::deferGain(ArrayHandle& array, std::int32_t offset, std::int32_t n, double gain) {
  if (!open_) return false;
  Channel& c = channels_[static_cast<std::size_t>(offset)];
  // A second gain joins only after a band-pass on the same array and frame count. For example,
  // gain, band-pass, gain ends as one load and one store.
  if (c.takes(array, n) && c.bandPass && !c.gainAfter) {
    c.gainAfter = true;
    c.after = gain;
    return true;
  }
  // Anything else starts the channel afresh (a gain after a gain, or after a
  // band-pass that already has one, runs what the road holds first).
  if (c.holds()) flush();
  // flush() has cleared both channels, so the gain starts a new channel as the one before a
  // band-pass.
  c.array = &array;
  c.frames = n;
  c.gainBefore = true;
  c.before = gain;
  return true;
}

bool DarkRoad::deferBandPass(BandPass& bandPass) {
  if (!open_) return false;
  if (!bandPass.runsAsOneCascade()) {
    flush();
    return false;
  }
  ArrayHandle* array = arrayQuietly(bandPass.samples);
  if (!array) return true;  // nothing to filter, as the band-pass itself would find
  const std::int32_t n = bandPass.frames();
  Channel& c = channels_[static_cast<std::size_t>(bandPass.channelOffset())];
  // A gain held before is kept when the band-pass can join it; a second band-pass or a closing
  // gain forces a run first.
  if (!c.takes(*array, n) || c.bandPass || c.gainAfter) {
    flush();
  }
  c.array = array;
  c.frames = n;
  c.bandPass = &bandPass;
  return true;
}

void DarkRoad::flush() {
  Channel& left = channels_[0];
  Channel& right = channels_[1];
  if (!left.holds() && !right.holds()) return;
  // Both cascades share one wavefront only when both channels hold band-passes of equal frame
  // count.
  if (left.bandPass && right.bandPass && left.frames == right.frames) {
    runBothBandPasses();
  } else {
    runChannel(left);
    runChannel(right);
  }
  left = {};
  right = {};
}

void DarkRoad::runChannel(Channel& c) {
  if (!c.holds()) return;
  const std::int32_t offset = &c == &channels_[0] ? 0 : 1;
  const SampleAccess s(*c.array);
  if (!c.bandPass) {
    gainPass(s, offset, c.frames, c.before);  // a gain alone
    return;
  }
  BandPass::Cascade k;
  // The cascade is filled from the filter's own state and written back by keepCascade(), so that
  // state carries over to the next block.
  c.bandPass->prepareCascade(k);
  const SimdWidth width = kernelWidth(SimdKernel::SectionWavefront);
  loadRoadChannel(width, s, offset, k.work, c.gainBefore, c.before);
  runSectionWavefront(width, k.sections(), k.sectionState(), k.work);
  storeRoadChannel(width, s, offset, k.work, k.output, c.gainAfter, c.after);
  c.bandPass->keepCascade(k);
}

void DarkRoad::runBothBandPasses() {
  Channel& left = channels_[0];
  Channel& right = channels_[1];
  const SampleAccess l(*left.array);
  const SampleAccess r(*right.array);
  BandPass::Cascade a, b;
  left.bandPass->prepareCascade(a);
  right.bandPass->prepareCascade(b);
  const SimdWidth width = kernelWidth(SimdKernel::SectionWavefront);
  loadRoadChannel(width, l, 0, a.work, left.gainBefore, left.before);
  loadRoadChannel(width, r, 1, b.work, right.gainBefore, right.before);
  runTwoSectionWavefronts(width, a.sections(), a.sectionState(), a.work, b.sections(), b.sectionState(),
                          b.work);
  storeRoadChannel(width, l, 0, a.work, a.output, left.gainAfter, left.after);
  storeRoadChannel(width, r, 1, b.work, b.output, right.gainAfter, right.after);
  left.bandPass->keepCascade(a);
  right.bandPass->keepCascade(b);
}

}  // namespace orv
