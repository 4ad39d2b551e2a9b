#include "app/System.h"

namespace orv {

System::System()
    : windows_{&inOutWindow,        &notchWindow,      &filtersWindow,   &noiseReductionWindow,
               &noiseBlankerWindow, &compressorWindow, &equaliserWindow, &twoToneWindow,
               &agcWindow,          &noiseGateWindow,  &limiterWindow,   &levelsWindow} {
  wire();
}

System::~System() {
  // Streaming must stop before any container is released.
  if (engine.isStreaming()) engine.stopStreaming();
}

// Every route between the containers, in one place.
void System::wire() {
  // The block road, one nested call tree under the engine's BlockReady:
  // input swap -> test generator -> receive chain -> transmit chain ->
  // analysis copy and output swap -> MICtest copy -> activity lamp.
  engine.blockCaptured = EventLink::to<&TestGenerator::process>(testGenerator);
  testGenerator.done = EventLink::to<&RxChain::process>(rx);
  rx.done = EventLink::to<&TxChain::process>(tx);
  tx.done = EventLink::to<&AudioEngine::blockProcessed>(engine);
  engine.blockDone = EventLink::to<&RxChain::micTestCopy>(rx);
  rx.micTestDone = EventLink::to<&System::onBlockFinished>(*this);

  rx.level = EventLink::to<&LevelBar::setPosition>(rxLevelBar);
  tx.level = EventLink::to<&LevelBar::setPosition>(txLevelBar);
  engine.spectrumReady = EventLink::to<&System::onSpectrumReady>(*this);

  // Settings change routes.
  filtersWindow.event(kRxFiltersChanged) = EventLink::to<&RxChain::bandChanged>(rx);
  filtersWindow.event(kTxFiltersChanged) = EventLink::to<&TxChain::bandChanged>(tx);
  compressorWindow.event(kChanged) = EventLink::to<&TxChain::compressorChanged>(tx);
  equaliserWindow.event(kChanged) = EventLink::to<&TxChain::equaliserChanged>(tx);
  twoToneWindow.event(kChanged) = EventLink::to<&TxChain::twoToneChanged>(tx);

  // The main switches. USB/LSB: transmit chain first, then receive chain.
  sidebandFanOut_.out[0] = EventLink::to<&TxChain::sidebandChanged>(tx);
  sidebandFanOut_.out[1] = EventLink::to<&RxChain::sidebandChanged>(rx);
  sidebandLed.changed = EventLink::to<&Hub<2>::in>(sidebandFanOut_);
  swapInputLed.changed = EventLink::to<&ChannelSettings::storeSwapInput>(channelSettings);
  swapOutputLed.changed = EventLink::to<&ChannelSettings::storeSwapOutput>(channelSettings);
  dspLed.changed = EventLink::to<&ChannelSettings::storeDsp>(channelSettings);
  channelSettings.swapInputOn = EventLink::to<&Led::switchOnPoint>(swapInputLed);
  channelSettings.swapOutputOn = EventLink::to<&Led::switchOnPoint>(swapOutputLed);
  channelSettings.dspOn = EventLink::to<&Led::switchOnPoint>(dspLed);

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
  rx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);      // D0
  rx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);  // D1
  rx.samples = EventLink::to<&AudioEngine::samples>(engine);            // D2
  rx.inputGain = inOutWindow.var(0);                                    // D3 RXin
  rx.cwLow = filtersWindow.var(0);                                      // D4 CWmin
  rx.cwHigh = filtersWindow.var(1);                                     // D5 CWmax
  rx.ssbLow = filtersWindow.var(2);                                     // D6 SSBmin
  rx.ssbHigh = filtersWindow.var(3);                                    // D7 SSBmax
  rx.sidebandInvert = sidebandLed.stateVar();                           // D8
  rx.notchOrder = notchWindow.var(0);                                   // D9
  rx.notchMu = notchWindow.var(1);                                      // D10
  rx.notchDelay = notchWindow.var(2);                                   // D11
  rx.nrOrder = noiseReductionWindow.var(0);                             // D12
  rx.nrMu = noiseReductionWindow.var(1);                                // D13
  rx.nrDelay = noiseReductionWindow.var(2);                             // D14
  rx.nbLevel = noiseBlankerWindow.var(0);                               // D15
  rx.outputGain = inOutWindow.var(1);                                   // D16 RXout
  rx.agcTime = agcWindow.var(0);                                        // D17
  rx.agcLevel = agcWindow.var(1);                                       // D18
  rx.dspInputGain = levelsWindow.var(0);                                // D19 RXLevel
  rx.dspMode = dspLed.stateVar();                                       // D20
  rx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::wireTx() {
  tx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);      // D0
  tx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);  // D1
  tx.samples = EventLink::to<&AudioEngine::samples>(engine);            // D2
  tx.inputGain = inOutWindow.var(2);                                    // D3 TXin
  tx.bandLow = filtersWindow.var(4);                                    // D4 TXmin
  tx.bandHigh = filtersWindow.var(5);                                   // D5 TXmax
  tx.sidebandInvert = sidebandLed.stateVar();                           // D6
  tx.tone1Freq = twoToneWindow.var(0);                                  // D7 Tone1
  tx.tone2Freq = twoToneWindow.var(1);                                  // D8 Tone2
  tx.toneAmpl = twoToneWindow.var(2);                                   // D9 Ampl
  tx.compThreshold = compressorWindow.var(0);                           // D10
  tx.compSlope = compressorWindow.var(1);                               // D11
  tx.compAttack = compressorWindow.var(2);                              // D12
  tx.compRelease = compressorWindow.var(3);                             // D13
  tx.compGain = compressorWindow.var(4);                                // D14
  for (std::size_t k = 0; k < tx.eqGains.size(); ++k) {
    tx.eqGains[k] = equaliserWindow.var(k);  // D15..D20
  }
  tx.gateLevel = noiseGateWindow.var(0);    // D21
  tx.clipLevel = limiterWindow.var(0);      // D22 CLLevel
  tx.clipDrive = limiterWindow.var(1);      // D23 CLGain
  tx.outputGain = inOutWindow.var(3);       // D24 TXout
  tx.dspOutputGain = levelsWindow.var(1);   // D25 TXLevel
  tx.dspMode = dspLed.stateVar();           // D26
  tx.phaseLimOn = limiterWindow.var(2);     // D27
  tx.phaseLimLevel = limiterWindow.var(3);  // D28
  tx.phaseLimGain = limiterWindow.var(4);   // D29
  tx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::startUp(const IniFile& file) {
  engine.init();
  // The receive chain initialises before the settings load: it sees the
  // sliders' positions before load.
  rx.init();
  for (SettingsOwner owner : kLoadOrder) window(owner).loadSettings(file);
  // (The spectrum display's own initialisation belongs to the window.)
  testGenerator.init();
  channelSettings.load(file);
  tx.init();
}

std::optional<std::string> System::startUp(const std::filesystem::path& settingsFile) {
  IniFile::LoadResult loaded = IniFile::load(settingsFile);
  startUp(loaded.file);
  return loaded.error;
}

void System::exitFanOut(IniFile& file) {
  for (SettingsOwner owner : kLoadOrder) window(owner).saveSettings(file);
  TData none;
  rx.closing(none);
  channelSettings.save(file);
  tx.closing(none);
  if (engine.isStreaming()) engine.stopStreaming();
}

std::optional<std::string> System::exit(const std::filesystem::path& settingsFile) {
  // Start from the file as it is now, so every line the program does not own
  // stays as it was.
  IniFile::LoadResult loaded = IniFile::load(settingsFile);
  exitFanOut(loaded.file);
  if (loaded.error) return loaded.error;
  return loaded.file.save(settingsFile);
}

void System::timerTick() {
  engine.analysisTick();
  snapshot_.refresh();
  rx.levelTick();
  tx.levelTick();
}

void System::runBlock() { fire(engine.stream().blockReady); }

void System::onBlockFinished(TData& d) {
  // The meters on the user-interface thread measure this copy, never the
  // live buffer.
  snapshot_.publish(sampleBuffer(), 2 * AudioEngine::kFramesPerBlock + 1);
  activityLed.toggle(d);
}

void System::onSpectrumReady(TData& d) {
  spectrumFrames_.fetch_add(1, std::memory_order_relaxed);
  fire(spectrumShown, d);
}

}  // namespace orv
