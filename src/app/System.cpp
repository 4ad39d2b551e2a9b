#include "app/System.h"

namespace orv {

void* System::operator new(std::size_t bytes) { return allocateOnHugePages(bytes); }

void System::operator delete(void* storage, std::size_t bytes) noexcept { releaseHugePages(storage, bytes); }

System::System(SystemShows shows) : shows_(shows) {
  // A display takes the spectrum arrays before start-up.
  if (shows_.spectrum) spectrum_.build();
  wire();
}

ReceiveSwitches System::rxSwitches() {
  return {rx_.notchLed, rx_.ssbCwLed, rx_.nbLed, rx_.nrLed, rx_.agcLed, rx_.micTestLed};
}

TransmitSwitches System::txSwitches() {
  return {tx_.compressorLed, tx_.equaliserLed, tx_.gateLed, tx_.clipLed, tx_.twoToneLed};
}

System::~System() {
  // Streaming must stop before any container is released.
  if (engine_.isStreaming()) engine_.stopStreaming();
}

// Every route between the containers, in one place.
void System::wire() {
  // The block road, one nested call tree under the engine's BlockReady:
  // input swap -> (recorder: capture) -> test generator -> receive chain ->
  // transmit chain -> analysis copy (where a spectrum is shown) -> output
  // swap -> MICtest copy -> (recorder: what goes to the sound card) ->
  // (meters' snapshot, where meters are shown) -> activity lamp.
  engine_.blockCaptured = EventLink::to<&System::onCaptured>(*this);
  testGenerator_.done = EventLink::to<&RxChain::process>(rx_);
  rx_.done = EventLink::to<&TxChain::process>(tx_);
  if (shows_.spectrum) {
    tx_.done = EventLink::to<&SpectrumAnalysis::analysisCopy>(spectrum_);
    spectrum_.copied = EventLink::to<&AudioEngine::blockProcessed>(engine_);
  } else {
    tx_.done = EventLink::to<&AudioEngine::blockProcessed>(engine_);
  }
  engine_.blockDone = EventLink::to<&RxChain::micTestCopy>(rx_);
  rx_.micTestDone = EventLink::to<&System::onBlockFinished>(*this);

  rx_.level = EventLink::to<&LevelBar::setPosition>(rxLevelBar);
  tx_.level = EventLink::to<&LevelBar::setPosition>(txLevelBar);
  spectrum_.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine_);
  spectrum_.samples = EventLink::to<&AudioEngine::samples>(engine_);
  spectrum_.spectraReady = EventLink::to<&System::onSpectrumReady>(*this);

  // Settings change routes.
  settings_.window(SettingsOwner::FiltersWindow).event(kRxFiltersChanged) =
      EventLink::to<&RxChain::bandChanged>(rx_);
  settings_.window(SettingsOwner::FiltersWindow).event(kTxFiltersChanged) =
      EventLink::to<&TxChain::bandChanged>(tx_);
  settings_.window(SettingsOwner::CompressorWindow).event(kChanged) =
      EventLink::to<&TxChain::compressorChanged>(tx_);
  settings_.window(SettingsOwner::EqualiserWindow).event(kChanged) =
      EventLink::to<&TxChain::equaliserChanged>(tx_);
  settings_.window(SettingsOwner::TwoToneWindow).event(kChanged) =
      EventLink::to<&TxChain::twoToneChanged>(tx_);
  settings_.window(SettingsOwner::NotchWindow).event(kDelayChanged) =
      EventLink::to<&RxChain::notchDelayChanged>(rx_);
  settings_.window(SettingsOwner::NoiseReductionWindow).event(kDelayChanged) =
      EventLink::to<&RxChain::nrDelayChanged>(rx_);
  settings_.window(SettingsOwner::NoiseReductionWindow).event(kModeChanged) =
      EventLink::to<&RxChain::nrModeChanged>(rx_);

  // The main switches. USB/LSB: transmit chain first, then receive chain.
  sidebandFanOut_.out[0] = EventLink::to<&TxChain::sidebandChanged>(tx_);
  sidebandFanOut_.out[1] = EventLink::to<&RxChain::sidebandChanged>(rx_);
  sidebandLed.changed = EventLink::to<&Hub<2>::in>(sidebandFanOut_);
  swapInputLed.changed = EventLink::to<&ChannelSettings::storeSwapInput>(settings_.channel);
  swapOutputLed.changed = EventLink::to<&ChannelSettings::storeSwapOutput>(settings_.channel);
  dspLed.changed = EventLink::to<&ChannelSettings::storeDsp>(settings_.channel);
  settings_.channel.swapInputOn = EventLink::to<&Led::switchOnPoint>(swapInputLed);
  settings_.channel.swapOutputOn = EventLink::to<&Led::switchOnPoint>(swapOutputLed);
  settings_.channel.dspOn = EventLink::to<&Led::switchOnPoint>(dspLed);

  // Data routes of the engine and the test generator.
  engine_.swapInput = swapInputLed.stateVar();
  engine_.swapOutput = swapOutputLed.stateVar();
  testGenerator_.samples = EventLink::to<&AudioEngine::samples>(engine_);
  testGenerator_.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine_);
  testGenerator_.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine_);

  wireRx();
  wireTx();
}

void System::wireRx() {
  using Key = SettingKey;
  rx_.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine_);
  rx_.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine_);
  rx_.samples = EventLink::to<&AudioEngine::samples>(engine_);
  rx_.inputGain = settings_.var(Key::RXin);
  rx_.cwLow = settings_.var(Key::CWmin);
  rx_.cwHigh = settings_.var(Key::CWmax);
  rx_.ssbLow = settings_.var(Key::SSBmin);
  rx_.ssbHigh = settings_.var(Key::SSBmax);
  rx_.sidebandInvert = sidebandLed.stateVar();
  rx_.notchOrder = settings_.var(Key::NotchOrder);
  rx_.notchMu = settings_.var(Key::NotchMu);
  rx_.notchDelay = settings_.var(Key::NotchDelay);
  rx_.nrOrder = settings_.var(Key::NrOrder);
  rx_.nrMu = settings_.var(Key::NrMu);
  rx_.nrDelay = settings_.var(Key::NrDelay);
  rx_.nbLevel = settings_.var(Key::NBLevel);
  rx_.outputGain = settings_.var(Key::RXout);
  rx_.agcTime = settings_.var(Key::AGCTime);
  rx_.agcLevel = settings_.var(Key::AGCLevel);
  rx_.dspInputGain = settings_.var(Key::RXLevel);
  rx_.dspMode = dspLed.stateVar();
  rx_.nrMode = settings_.var(Key::NrMode);
  rx_.nrReduction = settings_.var(Key::NrReduction);
  rx_.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::wireTx() {
  using Key = SettingKey;
  tx_.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine_);
  tx_.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine_);
  tx_.samples = EventLink::to<&AudioEngine::samples>(engine_);
  tx_.inputGain = settings_.var(Key::TXin);
  tx_.bandLow = settings_.var(Key::TXmin);
  tx_.bandHigh = settings_.var(Key::TXmax);
  tx_.sidebandInvert = sidebandLed.stateVar();
  tx_.tone1Freq = settings_.var(Key::Tone1);
  tx_.tone2Freq = settings_.var(Key::Tone2);
  tx_.toneAmpl = settings_.var(Key::Ampl);
  tx_.compThreshold = settings_.var(Key::Threshold);
  tx_.compSlope = settings_.var(Key::Slope);
  tx_.compAttack = settings_.var(Key::Attack);
  tx_.compRelease = settings_.var(Key::Release);
  tx_.compGain = settings_.var(Key::Gain);
  for (std::size_t k = 0; k < tx_.eqGains.size(); ++k) {
    tx_.eqGains[k] = settings_.window(SettingsOwner::EqualiserWindow).var(k);
  }
  tx_.gateLevel = settings_.var(Key::NGLevel);
  tx_.clipLevel = settings_.var(Key::CLLevel);
  tx_.clipDrive = settings_.var(Key::CLGain);
  tx_.outputGain = settings_.var(Key::TXout);
  tx_.dspOutputGain = settings_.var(Key::TXLevel);
  tx_.dspMode = dspLed.stateVar();
  tx_.phaseLimOn = settings_.var(Key::PhLimON);
  tx_.phaseLimLevel = settings_.var(Key::PhLim);
  tx_.phaseLimGain = settings_.var(Key::PhLimGain);
  tx_.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::startUp(const IniFile& file) {
  if (shows_.spectrum) spectrum_.init();
  // The receive chain initialises before the settings load: it sees the
  // sliders' positions before load. The notch and the noise reduction latch
  // their delays again when the load sets them (their delay events).
  rx_.init();
  // The twelve loads, the test generator, the switch store. (The spectrum
  // display's own initialisation belongs to the window.)
  settings_.load(file, EventLink::to<&TestGenerator::init>(testGenerator_));
  tx_.init();
}

void System::applySettings(const IniFile& file) {
  swapInputLed.switchOff();
  swapOutputLed.switchOff();
  dspLed.switchOff();
  settings_.load(file);
}

void System::exitFanOut(IniFile& file) {
  // The twelve saves, the receive chain's and the spectrum display's closing
  // steps, the switch store.
  settings_.save(file, EventLink::to<&System::closingBetweenSaves>(*this));
  TData none;
  tx_.closing(none);
  if (engine_.isStreaming()) engine_.stopStreaming();
}

void System::closingBetweenSaves(TData d) {
  rx_.closing(d);
  fire(spectrumCleared);
}

void System::timerTick() {
  spectrum_.tick();
  snapshot_.refresh();
  rx_.levelTick();
  tx_.levelTick();
}

void System::runBlock() { fire(engine_.stream().blockReady); }

void System::onCaptured(TData& d) {
  recorder_.captureTap(sampleBuffer().data(), AudioEngine::kFramesPerBlock);
  testGenerator_.process(d);
}

void System::onBlockFinished(TData& d) {
  recorder_.outputTap(sampleBuffer().data(), AudioEngine::kFramesPerBlock);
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
