#include "rx/RxChain.h"

#include "base/Params.h"

namespace orv {

RxChain::RxChain() { wire(); }

// Every route of the receive chain, in one place.
void RxChain::wire() {
  const EventLink rate = pullFrom(sampleRate);
  const EventLink frames = pullFrom(frameCount);
  const EventLink buffer = pullFrom(samples);

  // Band edge selectors: CW edges on index 0, SSB edges on index 1.
  lowEdge_.input0 = pullFrom(cwLow);
  lowEdge_.input1 = pullFrom(ssbLow);
  highEdge_.input0 = pullFrom(cwHigh);
  highEdge_.input1 = pullFrom(ssbHigh);
  ssbCwLed.changed = EventLink::to<&RxChain::onSsbCwChanged>(*this);
  micTestLed.changed = EventLink::to<&RxChain::onMicTestChanged>(*this);

  // 1. DSP mode picks one of the two input gains; other values end the block.
  inputSwitch_.route = pullFrom(dspMode);
  inputSwitch_.out0 = EventLink::to<&GainBlock::process>(inputGainA_);
  inputSwitch_.out1 = EventLink::to<&GainBlock::process>(inputGainB_);
  for (GainBlock* g : {&inputGainA_, &inputGainB_, &outputGain_}) {
    g->samples = buffer;
    g->frameCount = frames;
    g->channel = zero_.var();
  }
  inputGainA_.gain = pullFrom(inputGain);
  inputGainB_.gain = pullFrom(dspInputGain);
  inputGainA_.done = EventLink::to<&SidebandInverter::process>(inverter_);
  inputGainB_.done = EventLink::to<&SidebandInverter::process>(inverter_);

  // 2-3. Sideband inversion: pre-filter below SsbHigh, then the mixer at
  // SsbLow + SsbHigh; both act only while the inversion is on.
  inverter_.samples = buffer;
  inverter_.sampleRate = rate;
  inverter_.frameCount = frames;
  inverter_.bandLow = pullFrom(ssbLow);
  inverter_.bandHigh = pullFrom(ssbHigh);
  inverter_.invert = pullFrom(sidebandInvert);
  inverter_.done = EventLink::to<&BandPass::process>(bandPass_);

  // 4. The band-pass between the selected edges.
  bandPass_.samples = buffer;
  bandPass_.sampleRate = rate;
  bandPass_.frameCount = frames;
  bandPass_.bandLow = EventLink::to<&EdgeSelector::value>(lowEdge_);
  bandPass_.bandHigh = EventLink::to<&EdgeSelector::value>(highEdge_);
  bandPass_.done = EventLink::to<&NoiseBlanker::process>(blanker_);

  // 5. Noise blanker, 8 segments.
  blanker_.samples = buffer;
  blanker_.frameCount = frames;
  blanker_.channel = zero_.var();
  blanker_.enable = nbLed.stateVar();
  blanker_.threshold = pullFrom(nbLevel);
  blanker_.segments = eight_.var();
  blanker_.done = EventLink::to<&SegmentAgc::process>(agc_);

  // 6. AGC, 8 segments.
  agc_.samples = buffer;
  agc_.frameCount = frames;
  agc_.channel = zero_.var();
  agc_.enable = agcLed.stateVar();
  agc_.time = pullFrom(agcTime);
  agc_.sampleRate = rate;
  agc_.targetLevel = pullFrom(agcLevel);
  agc_.segments = eight_.var();
  agc_.done = forwardTo(pairReached);
  pairReached = EventLink::to<&RxChain::runPair>(*this);

  // 7-8. Notch, then noise reduction (when both run, as one pair of
  // predictors: runLmsPair), on the block the pair is given.
  pairSamples = buffer;
  const EventLink pairBuffer = pullFrom(pairSamples);
  notch_.samples = pairBuffer;
  notch_.frameCount = frames;
  notch_.channel = zero_.var();
  notch_.enable = notchLed.stateVar();
  notch_.order = pullFrom(notchOrder);
  notch_.mu = pullFrom(notchMu);
  notch_.delay = pullFrom(notchDelay);
  notch_.done = EventLink::to<&SpectralNoiseReduction::process>(spectral_);

  // The spectral noise reduction sits between the notch and the predictor;
  // at most one of them runs in a block, except in the block that
  // cross-fades from one mode to the other (runPair).
  spectral_.samples = pairBuffer;
  spectral_.frameCount = frames;
  spectral_.channel = zero_.var();
  spectral_.enable = EventLink::toValue(spectralNrRun_);
  spectral_.reduction = pullFrom(nrReduction);
  spectral_.done = EventLink::to<&LmsBlock::process>(noiseReduction_);

  noiseReduction_.samples = pairBuffer;
  noiseReduction_.frameCount = frames;
  noiseReduction_.channel = zero_.var();
  noiseReduction_.enable = EventLink::toValue(lmsNrRun_);
  noiseReduction_.order = pullFrom(nrOrder);
  noiseReduction_.mu = pullFrom(nrMu);
  noiseReduction_.delay = pullFrom(nrDelay);
  noiseReduction_.done = EventLink::to<&RxChain::afterNoiseReduction>(*this);

  pairFinished = EventLink::to<&RxChain::runTail>(*this);

  // 9-10. Output gain, then the chain's Done.
  outputGain_.gain = pullFrom(outputGain);
  outputGain_.done = forwardTo(done);

  // Level meter on the left channel of the published snapshot.
  meter_.samples = pullFrom(levelSamples);
  meter_.frameCount = frames;
  meter_.leftOn = one_.var();
  meter_.rightOn = zero_.var();
  meter_.leftPeak = EventLink::to<&RxChain::onLeftPeak>(*this);

  // MICtest: mode = lamp state x 2 (0 or 2, right onto left).
  micTestCopy_.samples = buffer;
  micTestCopy_.frameCount = frames;
  micTestCopy_.mode = EventLink::toValue(micTestMode_);
  micTestCopy_.done = forwardTo(micTestDone);
}

void RxChain::init(TData) {
  // The selectors have no index yet: both band edges read 0 here.
  bandPass_.init();
  // Lighting SSB/CW selects the SSB edges and redesigns the band-pass; if it
  // is already lit nothing happens.
  ssbCwLed.switchOn();
  sidebandFanOut();
  notch_.init();
  noiseReduction_.init();
  // A mode that is spectral from the start (set before init) is readied
  // here; later changes come through nrModeChanged.
  nrModeChanged();
}

void RxChain::process(TData) { inputSwitch_.select(); }

// The NR switch lights the mode read here, so a mode change is heard in the
// next block. A change while the switch stays lit runs both modes over the
// notch's output for one block and cross-fades between them; the mode
// being left off stays frozen (the predictor) or starts over next time (the
// spectral estimator).
void RxChain::runPair(TData in) {
  const bool on = nrLed.isOn();
  const std::int32_t mode = on && readIntParam(nrMode, 0) == 1 ? 1 : 0;
  nrFade_ = NrFade::None;
  if (on && nrWasOn_ && mode != nrModeBefore_) nrFade_ = mode == 1 ? NrFade::ToSpectral : NrFade::ToPredictor;
  nrWasOn_ = on;
  nrModeBefore_ = mode;

  const bool fading = nrFade_ != NrFade::None;
  std::int32_t spectral = SpectralNoiseReduction::kOff;
  if (fading) {
    spectral = SpectralNoiseReduction::kAside;
  } else if (on && mode == 1) {
    spectral = SpectralNoiseReduction::kOn;
  }
  lmsNrRun_.store(on && (mode == 0 || fading) ? 1 : 0, std::memory_order_relaxed);
  spectralNrRun_.store(spectral, std::memory_order_relaxed);
  if (spectral == SpectralNoiseReduction::kOff) {
    // The predictor's mode (or none): the notch and the predictor as a pair,
    // as always; the spectral block is skipped and starts over when next lit.
    spectral_.rest();
    runLmsPair(notch_, noiseReduction_, in);
  } else {
    notch_.process(in);
  }
}

void RxChain::afterNoiseReduction(TData&) {
  if (nrFade_ != NrFade::None) spectral_.crossFade(nrFade_ == NrFade::ToSpectral);
  fire(pairFinished);
}

void RxChain::runTail(TData) { outputGain_.process(); }

void RxChain::bandChanged(TData) {
  ++bandDesigns_;
  bandPass_.redesign();
}

void RxChain::sidebandChanged(TData) { sidebandFanOut(); }

void RxChain::micTestCopy(TData) { micTestCopy_.process(); }

void RxChain::notchDelayChanged(TData) { notch_.init(); }

void RxChain::nrDelayChanged(TData) { noiseReduction_.init(); }

void RxChain::nrModeChanged(TData in) {
  // The event carries the state to come (the pin still reads the old one);
  // init's call without a value reads the pin.
  const std::int32_t mode = in.isNull() ? readIntParam(nrMode, 0) : in.toInt();
  if (mode == 1) spectral_.prepare();
}

void RxChain::levelTick() { meter_.process(); }

// The mixer is retuned to SsbLow + SsbHigh (restarting at phase 0) and the
// pre-filter redesigned at SsbHigh; only here, not on a band-edge change.
void RxChain::sidebandFanOut() { inverter_.setup(); }

void RxChain::onSsbCwChanged(TData& state) {
  const std::int32_t s = state.toInt();
  lowEdge_.setIndex(s);
  highEdge_.setIndex(s);
  ++bandDesigns_;
  bandPass_.redesign();
}

void RxChain::onMicTestChanged(TData& state) {
  micTestMode_.store(roundHalfEven(state.toReal() * 2.0), std::memory_order_relaxed);
}

void RxChain::onLeftPeak(TData& peak) { fire(level, TData::ofInt(levelFromPeak(peak.toInt()))); }

}  // namespace orv
