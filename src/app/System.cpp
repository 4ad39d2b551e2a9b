#include "app/System.h"

namespace orv {

System::System(SystemShows shows) : shows_(shows) { wire(); }

System::~System() {
  // Streaming must stop before any container is released.
  if (engine.isStreaming()) engine.stopStreaming();
}

// Every route between the containers, in one place.
void System::wire() {
  // The block road, one nested call tree under the engine's BlockReady:
  // input swap -> (recorder: capture) -> test generator -> receive chain ->
  // transmit chain -> analysis copy (where a spectrum is shown) -> output
  // swap -> MICtest copy -> (recorder: what goes to the sound card) ->
  // (meters' snapshot, where meters are shown) -> activity lamp.
  engine.blockCaptured = EventLink::to<&System::onCaptured>(*this);
  testGenerator.done = EventLink::to<&RxChain::process>(rx);
  rx.done = EventLink::to<&TxChain::process>(tx);
  if (shows_.spectrum) {
    tx.done = EventLink::to<&SpectrumAnalysis::analysisCopy>(spectrum);
    spectrum.copied = EventLink::to<&AudioEngine::blockProcessed>(engine);
  } else {
    tx.done = EventLink::to<&AudioEngine::blockProcessed>(engine);
  }
  engine.blockDone = EventLink::to<&RxChain::micTestCopy>(rx);
  rx.micTestDone = EventLink::to<&System::onBlockFinished>(*this);

  rx.level = EventLink::to<&LevelBar::setPosition>(rxLevelBar);
  tx.level = EventLink::to<&LevelBar::setPosition>(txLevelBar);
  spectrum.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);
  spectrum.samples = EventLink::to<&AudioEngine::samples>(engine);
  spectrum.spectraReady = EventLink::to<&System::onSpectrumReady>(*this);

  // Settings change routes.
  settings.window(SettingsOwner::FiltersWindow).event(kRxFiltersChanged) =
      EventLink::to<&RxChain::bandChanged>(rx);
  settings.window(SettingsOwner::FiltersWindow).event(kTxFiltersChanged) =
      EventLink::to<&TxChain::bandChanged>(tx);
  settings.window(SettingsOwner::CompressorWindow).event(kChanged) =
      EventLink::to<&TxChain::compressorChanged>(tx);
  settings.window(SettingsOwner::EqualiserWindow).event(kChanged) =
      EventLink::to<&TxChain::equaliserChanged>(tx);
  settings.window(SettingsOwner::TwoToneWindow).event(kChanged) = EventLink::to<&TxChain::twoToneChanged>(tx);
  settings.window(SettingsOwner::NotchWindow).event(kDelayChanged) =
      EventLink::to<&RxChain::notchDelayChanged>(rx);
  settings.window(SettingsOwner::NoiseReductionWindow).event(kDelayChanged) =
      EventLink::to<&RxChain::nrDelayChanged>(rx);

  // The main switches. USB/LSB: transmit chain first, then receive chain.
  sidebandFanOut_.out[0] = EventLink::to<&TxChain::sidebandChanged>(tx);
  sidebandFanOut_.out[1] = EventLink::to<&RxChain::sidebandChanged>(rx);
  sidebandLed.changed = EventLink::to<&Hub<2>::in>(sidebandFanOut_);
  swapInputLed.changed = EventLink::to<&ChannelSettings::storeSwapInput>(settings.channel);
  swapOutputLed.changed = EventLink::to<&ChannelSettings::storeSwapOutput>(settings.channel);
  dspLed.changed = EventLink::to<&ChannelSettings::storeDsp>(settings.channel);
  settings.channel.swapInputOn = EventLink::to<&Led::switchOnPoint>(swapInputLed);
  settings.channel.swapOutputOn = EventLink::to<&Led::switchOnPoint>(swapOutputLed);
  settings.channel.dspOn = EventLink::to<&Led::switchOnPoint>(dspLed);

  // Data routes of the engine and the test generator.
  engine.swapInput = swapInputLed.stateVar();
  engine.swapOutput = swapOutputLed.stateVar();
  testGenerator.samples = EventLink::to<&AudioEngine::samples>(engine);
  testGenerator.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);
  testGenerator.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);

  wireRx();
  wireTx();
}

void System::wireRx() {
  using Key = SettingKey;
  rx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);
  rx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);
  rx.samples = EventLink::to<&AudioEngine::samples>(engine);
  rx.inputGain = settings.var(Key::RXin);
  rx.cwLow = settings.var(Key::CWmin);
  rx.cwHigh = settings.var(Key::CWmax);
  rx.ssbLow = settings.var(Key::SSBmin);
  rx.ssbHigh = settings.var(Key::SSBmax);
  rx.sidebandInvert = sidebandLed.stateVar();
  rx.notchOrder = settings.var(Key::NotchOrder);
  rx.notchMu = settings.var(Key::NotchMu);
  rx.notchDelay = settings.var(Key::NotchDelay);
  rx.nrOrder = settings.var(Key::NrOrder);
  rx.nrMu = settings.var(Key::NrMu);
  rx.nrDelay = settings.var(Key::NrDelay);
  rx.nbLevel = settings.var(Key::NBLevel);
  rx.outputGain = settings.var(Key::RXout);
  rx.agcTime = settings.var(Key::AGCTime);
  rx.agcLevel = settings.var(Key::AGCLevel);
  rx.dspInputGain = settings.var(Key::RXLevel);
  rx.dspMode = dspLed.stateVar();
  rx.nrMode = settings.var(Key::NrMode);
  rx.nrReduction = settings.var(Key::NrReduction);
  rx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::wireTx() {
  using Key = SettingKey;
  tx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);
  tx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);
  tx.samples = EventLink::to<&AudioEngine::samples>(engine);
  tx.inputGain = settings.var(Key::TXin);
  tx.bandLow = settings.var(Key::TXmin);
  tx.bandHigh = settings.var(Key::TXmax);
  tx.sidebandInvert = sidebandLed.stateVar();
  tx.tone1Freq = settings.var(Key::Tone1);
  tx.tone2Freq = settings.var(Key::Tone2);
  tx.toneAmpl = settings.var(Key::Ampl);
  tx.compThreshold = settings.var(Key::Threshold);
  tx.compSlope = settings.var(Key::Slope);
  tx.compAttack = settings.var(Key::Attack);
  tx.compRelease = settings.var(Key::Release);
  tx.compGain = settings.var(Key::Gain);
  for (std::size_t k = 0; k < tx.eqGains.size(); ++k) {
    tx.eqGains[k] = settings.window(SettingsOwner::EqualiserWindow).var(k);
  }
  tx.gateLevel = settings.var(Key::NGLevel);
  tx.clipLevel = settings.var(Key::CLLevel);
  tx.clipDrive = settings.var(Key::CLGain);
  tx.outputGain = settings.var(Key::TXout);
  tx.dspOutputGain = settings.var(Key::TXLevel);
  tx.dspMode = dspLed.stateVar();
  tx.phaseLimOn = settings.var(Key::PhLimON);
  tx.phaseLimLevel = settings.var(Key::PhLim);
  tx.phaseLimGain = settings.var(Key::PhLimGain);
  tx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::startUp(const IniFile& file) {
  if (shows_.spectrum) spectrum.init();
  // The receive chain initialises before the settings load: it sees the
  // sliders' positions before load. The notch and the noise reduction latch
  // their delays again when the load sets them (their delay events).
  rx.init();
  // The twelve loads, the test generator, the switch store. (The spectrum
  // display's own initialisation belongs to the window.)
  settings.load(file, EventLink::to<&TestGenerator::init>(testGenerator));
  tx.init();
}

void System::applySettings(const IniFile& file) {
  swapInputLed.switchOff();
  swapOutputLed.switchOff();
  dspLed.switchOff();
  settings.load(file);
}

void System::exitFanOut(IniFile& file) {
  // The twelve saves, the receive chain's and the spectrum display's closing
  // steps, the switch store.
  settings.save(file, EventLink::to<&System::closingBetweenSaves>(*this));
  TData none;
  tx.closing(none);
  if (engine.isStreaming()) engine.stopStreaming();
}

void System::closingBetweenSaves(TData d) {
  rx.closing(d);
  fire(spectrumCleared);
}

void System::timerTick() {
  spectrum.tick();
  snapshot_.refresh();
  rx.levelTick();
  tx.levelTick();
}

void System::runBlock() { fire(engine.stream().blockReady); }

void System::onCaptured(TData& d) {
  recorder.captureTap(sampleBuffer().data(), AudioEngine::kFramesPerBlock);
  testGenerator.process(d);
}

void System::onBlockFinished(TData& d) {
  recorder.outputTap(sampleBuffer().data(), AudioEngine::kFramesPerBlock);
  // The meters on the user-interface thread measure this copy, never the
  // live buffer.
  if (shows_.meters) snapshot_.publish(sampleBuffer(), 2 * AudioEngine::kFramesPerBlock + 1);
  activityLed.toggle(d);
}

void System::onSpectrumReady(TData& d) {
  spectrumFrames_.fetch_add(1, std::memory_order_relaxed);
  fire(spectrumShown, d);
}

}  // namespace orv
