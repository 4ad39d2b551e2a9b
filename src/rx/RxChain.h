#pragma once
// The receive chain: the left channel of every block through input gain,
// optional sideband inversion (pre-filter and mixer), the steep band-pass,
// noise blanker, AGC, notch, noise reduction and output gain; the receive
// level meter; and the MICtest copy at the very end of a block.
//
// The container wires its blocks once, in its constructor; every route is
// read off `wire()`. Its data pins are what the system links to the engine,
// the settings and the main switches. The six panel switches are
// lamp models a window can bind to.

#include <atomic>
#include <cstdint>

#include "base/Elements.h"
#include "base/Led.h"
#include "dsp/BandPass.h"
#include "dsp/Butterworth.h"
#include "dsp/PeakMeter.h"
#include "dsp/SidebandInverter.h"
#include "dsp/SmallBlocks.h"
#include "rx/LmsNoiseReduction.h"
#include "rx/LmsNotch.h"
#include "rx/NoiseBlanker.h"
#include "rx/SegmentAgc.h"
#include "rx/SpectralNoiseReduction.h"

namespace orv {

// The receive band-pass: limited variant on the left channel. redesign()
// designs both filters again, like init().
class RxBandPass : public BandPass {
 public:
  RxBandPass() : BandPass(FilterOutput::Limited, 0) {}
  void redesign(TData in = {}) { init(in); }
};

// One input of two, chosen by an index; without an index (-1 at start) a pull
// yields an empty value, which a block reads as 0.
class EdgeSelector {
 public:
  DataPin input0, input1;

  void setIndex(std::int32_t i) { index_.store(i, std::memory_order_relaxed); }
  std::int32_t index() const { return index_.load(std::memory_order_relaxed); }
  void value(TData& out) {
    switch (index()) {
      case 0:
        out = input0.pull();
        break;
      case 1:
        out = input1.pull();
        break;
      default:
        out = TData{};
        break;
    }
  }

 private:
  std::atomic<std::int32_t> index_{-1};
};

class RxChain {
 public:
  // What the chain pulls.
  DataPin sampleRate, frameCount, samples, inputGain, cwLow, cwHigh, ssbLow, ssbHigh, sidebandInvert,
      notchOrder, notchMu, notchDelay, nrOrder, nrMu, nrDelay, nbLevel, outputGain, agcTime, agcLevel,
      dspInputGain, dspMode;
  // The noise reduction's mode (0 the adaptive predictor, 1 spectral) and
  // the spectral mode's most reduction in dB.
  DataPin nrMode, nrReduction;
  // What the level meter measures: the block snapshot published by the
  // streaming thread (never the live buffer, which another thread writes).
  DataPin levelSamples;

  EventLink done;         // the chain has processed the block
  EventLink level;        // integer level, 90 at full scale
  EventLink micTestDone;  // the MICtest step has run

  // The chain's two seams around the notch/noise-reduction pair, which costs
  // about as much as the rest of the road together. wire() links them
  // straight on: the AGC's Done fires `pairReached` (linked to runPair()),
  // the pair's end fires `pairFinished` (linked to runTail()). A road that
  // runs the pair on a thread of its own relinks them while it runs, and
  // links `pairSamples` (where the pair's blocks find the block; by default
  // the chain's own `samples`) to its copy of the block.
  EventLink pairReached, pairFinished;
  DataPin pairSamples;

  // The panel's switches; a button click toggles its lamp.
  Led notchLed, ssbCwLed, nbLed, nrLed, agcLed, micTestLed;

  RxChain();
  RxChain(const RxChain&) = delete;
  RxChain& operator=(const RxChain&) = delete;

  void init(TData in = {});             // user-interface thread
  void process(TData in = {});          // streaming thread
  void closing(TData = {}) {}           // nothing to do
  void bandChanged(TData in = {});      // a receive band edge changed: redesigns the band-pass
  void sidebandChanged(TData in = {});  // USB/LSB changed: retunes the mixer, redesigns the pre-filter
  void micTestCopy(TData in = {});      // streaming thread
  // The notch and noise reduction (and a mode change's cross-fade) on the
  // block `pairSamples` gives, then `pairFinished`. The pair's state runs on
  // from block to block: one call at a time, blocks in order.
  void runPair(TData in = {});
  // The rest of the chain after the pair: output gain, then `done`.
  void runTail(TData = {});
  // A notch or noise-reduction delay was set (loaded or moved): the block
  // latches it again, which clears its history and weights at its next
  // process call.
  void notchDelayChanged(TData = {});
  void nrDelayChanged(TData = {});
  // User-interface thread: the noise reduction's mode is about to become
  // `in` (1 spectral); the spectral mode's estimator is built before the
  // streaming thread can choose it.
  void nrModeChanged(TData in = {});
  void levelTick();  // the 200 ms level timer

  // Observation points for the window and tests.
  std::int32_t mixerFrequency() const { return inverter_.mixerFrequency(); }
  std::int32_t micTestMode() const { return micTestMode_.load(std::memory_order_relaxed); }
  const EdgeSelector& lowEdge() const { return lowEdge_; }
  const EdgeSelector& highEdge() const { return highEdge_; }
  std::uint64_t bandDesigns() const { return bandDesigns_; }
  const LmsNotch& notch() const { return notch_; }
  const LmsNoiseReduction& noiseReduction() const { return noiseReduction_; }
  const SpectralNoiseReduction& spectralNoiseReduction() const { return spectral_; }

 private:
  void wire();
  void sidebandFanOut();
  void onSsbCwChanged(TData& state);
  void onMicTestChanged(TData& state);
  void onLeftPeak(TData& peak);
  void afterNoiseReduction(TData&);
  void onMicTestCopied(TData&) { fire(micTestDone); }

  Constant zero_ = Constant::ofInt(0), one_ = Constant::ofInt(1), eight_ = Constant::ofInt(8);
  std::atomic<std::int32_t> micTestMode_{0};
  std::uint64_t bandDesigns_ = 0;  // user-interface thread only

  EdgeSelector lowEdge_, highEdge_;
  RouteSwitch inputSwitch_;
  GainBlock inputGainA_, inputGainB_;
  SidebandInverter inverter_{FilterOutput::Limited, 0};
  RxBandPass bandPass_;
  NoiseBlanker blanker_;
  SegmentAgc agc_;
  LmsNotch notch_;
  LmsNoiseReduction noiseReduction_;
  SpectralNoiseReduction spectral_;
  // Which noise reduction runs in this block (the thread that runs the pair;
  // read through the blocks' enable pins).
  std::atomic<std::int32_t> lmsNrRun_{0}, spectralNrRun_{SpectralNoiseReduction::kOff};
  // Only the thread that runs the pair: the noise reduction of the previous
  // block, and whether this block cross-fades from one mode to the other.
  enum class NrFade : std::uint8_t { None, ToSpectral, ToPredictor };
  bool nrWasOn_ = false;
  std::int32_t nrModeBefore_ = 0;
  NrFade nrFade_ = NrFade::None;
  GainBlock outputGain_;
  PeakMeter meter_;
  ChannelCopy micTestCopy_;
};

}  // namespace orv
