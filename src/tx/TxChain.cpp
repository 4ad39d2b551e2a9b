#include "tx/TxChain.h"

#include "base/Params.h"

namespace orv {

TxChain::TxChain() { wire(); }

// Every route of the transmit chain, in one place.
void TxChain::wire() {
  const EventLink rate = pullFrom(sampleRate);
  const EventLink frames = pullFrom(frameCount);
  const EventLink buffer = pullFrom(samples);

  for (GainBlock* g : {&inputGain_, &outputGainA_, &outputGainB_}) {
    g->samples = buffer;
    g->frameCount = frames;
    g->channel = one_.var();
  }

  // 1. Input gain, then 2. the two-tone generator.
  inputGain_.gain = pullFrom(inputGain);
  inputGain_.done = EventLink::to<&TwoToneGenerator::process>(twoTone_);

  twoTone_.samples = buffer;
  twoTone_.sampleRate = rate;
  twoTone_.frameCount = frames;
  twoTone_.toneOn = twoToneLed.stateVar();
  twoTone_.tone1Freq = pullFrom(tone1Freq);
  twoTone_.tone2Freq = pullFrom(tone2Freq);
  twoTone_.toneAmpl = pullFrom(toneAmpl);
  twoTone_.done = EventLink::to<&SidebandInverter::process>(inverter_);

  // 3-4. Sideband inversion: pre-filter below BandHigh, mixer at
  // BandLow + BandHigh; both act only while the inversion is on.
  inverter_.samples = buffer;
  inverter_.sampleRate = rate;
  inverter_.frameCount = frames;
  inverter_.bandLow = pullFrom(bandLow);
  inverter_.bandHigh = pullFrom(bandHigh);
  inverter_.invert = pullFrom(sidebandInvert);
  inverter_.done = EventLink::to<&TxBandPass::process>(bandPass_);

  // 5. Band-pass between TXmin and TXmax.
  bandPass_.samples = buffer;
  bandPass_.sampleRate = rate;
  bandPass_.frameCount = frames;
  bandPass_.bandLow = pullFrom(bandLow);
  bandPass_.bandHigh = pullFrom(bandHigh);
  bandPass_.done = EventLink::to<&SevenBandLimiter::process>(limiter_);

  // 6. Limiter section (seven bands or the phase limiter), switched by CLIP.
  limiter_.samples = buffer;
  limiter_.sampleRate = rate;
  limiter_.frameCount = frames;
  limiter_.clipOn = clipLed.stateVar();
  limiter_.clipLevel = pullFrom(clipLevel);
  limiter_.clipDrive = pullFrom(clipDrive);
  limiter_.phaseLimOn = pullFrom(phaseLimOn);
  limiter_.phaseLimLevel = pullFrom(phaseLimLevel);
  limiter_.phaseLimGain = pullFrom(phaseLimGain);
  limiter_.done = EventLink::to<&CompressorBlock::process>(compressor_);

  // 7. Compressor: look-ahead 3 ms, detector window 1 ms.
  compressor_.samples = buffer;
  compressor_.sampleRate = rate;
  compressor_.frameCount = frames;
  compressor_.enable = compressorLed.stateVar();
  compressor_.channel = one_.var();
  compressor_.threshold = pullFrom(compThreshold);
  compressor_.slope = pullFrom(compSlope);
  compressor_.lookAhead = lookAheadMs_.var();
  compressor_.window = windowMs_.var();
  compressor_.attack = pullFrom(compAttack);
  compressor_.release = pullFrom(compRelease);
  compressor_.makeUpGain = pullFrom(compGain);
  compressor_.done = EventLink::to<&EqualiserBlock::process>(equaliser_);

  // 8. Equaliser, right pass only.
  equaliser_.samples = buffer;
  equaliser_.sampleRate = rate;
  equaliser_.frameCount = frames;
  equaliser_.quality = quality_.var();
  equaliser_.leftEnable = zero_.var();
  equaliser_.rightEnable = equaliserLed.stateVar();
  for (std::size_t k = 0; k < eqGains.size(); ++k) equaliser_.gains[k] = pullFrom(eqGains[k]);
  equaliser_.done = EventLink::to<&NoiseGateBlock::process>(gate_);

  // 9. Noise gate, 8 segments.
  gate_.samples = buffer;
  gate_.frameCount = frames;
  gate_.enable = gateLed.stateVar();
  gate_.channel = one_.var();
  gate_.threshold = pullFrom(gateLevel);
  gate_.segments = eight_.var();
  gate_.done = EventLink::to<&RouteSwitch::select>(outputSwitch_);

  // 10. DSP mode picks one of the two output gains; other values end the
  // block here, without Done.
  outputSwitch_.route = pullFrom(dspMode);
  outputSwitch_.out0 = EventLink::to<&GainBlock::process>(outputGainA_);
  outputSwitch_.out1 = EventLink::to<&GainBlock::process>(outputGainB_);
  outputGainA_.gain = pullFrom(outputGain);
  outputGainB_.gain = pullFrom(dspOutputGain);
  outputGainA_.done = forwardTo(done);
  outputGainB_.done = forwardTo(done);

  // Level meter on the right channel of the published snapshot.
  meter_.samples = pullFrom(levelSamples);
  meter_.frameCount = frames;
  meter_.leftOn = zero_.var();
  meter_.rightOn = one_.var();
  meter_.rightPeak = EventLink::to<&TxChain::onRightPeak>(*this);
}

void TxChain::init(TData) {
  inversionSetup();
  twoTone_.init();
  bandPass_.init();
  compressor_.init();
  equaliser_.init();
  limiter_.init();
}

void TxChain::process(TData) { inputGain_.process(); }

void TxChain::equaliserChanged(TData) { equaliser_.init(); }

void TxChain::sidebandChanged(TData) { inversionSetup(); }

void TxChain::twoToneChanged(TData) { twoTone_.twoToneChanged(); }

void TxChain::bandChanged(TData) {
  ++bandDesigns_;
  bandPass_.bandChanged();
}

void TxChain::compressorChanged(TData) { compressor_.init(); }

void TxChain::levelTick() { meter_.process(); }

void TxChain::deferTo(DarkRoad& road) {
  for (GainBlock* g : {&inputGain_, &outputGainA_, &outputGainB_}) g->road = &road;
  bandPass_.road = &road;
}

// The inversion follows the band edges only here (start-up and USB/LSB), not
// on a band change: mixer at BandLow + BandHigh restarted at phase 0, then a
// fresh pre-filter at BandHigh.
void TxChain::inversionSetup() {
  ++inversionSetups_;
  inverter_.setup();
}

void TxChain::onRightPeak(TData& peak) { fire(level, TData::ofInt(levelFromPeak(peak.toInt()))); }

}  // namespace orv
