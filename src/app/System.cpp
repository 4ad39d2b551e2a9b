#include "app/System.h"

namespace orv {

System::System() { wire(); }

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
  settings.window(SettingsOwner::FiltersWindow).event(kRxFiltersChanged) =
      EventLink::to<&RxChain::bandChanged>(rx);
  settings.window(SettingsOwner::FiltersWindow).event(kTxFiltersChanged) =
      EventLink::to<&TxChain::bandChanged>(tx);
  settings.window(SettingsOwner::CompressorWindow).event(kChanged) =
      EventLink::to<&TxChain::compressorChanged>(tx);
  settings.window(SettingsOwner::EqualiserWindow).event(kChanged) =
      EventLink::to<&TxChain::equaliserChanged>(tx);
  settings.window(SettingsOwner::TwoToneWindow).event(kChanged) = EventLink::to<&TxChain::twoToneChanged>(tx);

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
  rx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);      // D0
  rx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);  // D1
  rx.samples = EventLink::to<&AudioEngine::samples>(engine);            // D2
  rx.inputGain = settings.var(Key::RXin);                               // D3 RXin
  rx.cwLow = settings.var(Key::CWmin);                                  // D4 CWmin
  rx.cwHigh = settings.var(Key::CWmax);                                 // D5 CWmax
  rx.ssbLow = settings.var(Key::SSBmin);                                // D6 SSBmin
  rx.ssbHigh = settings.var(Key::SSBmax);                               // D7 SSBmax
  rx.sidebandInvert = sidebandLed.stateVar();                           // D8
  rx.notchOrder = settings.var(Key::NotchOrder);                        // D9
  rx.notchMu = settings.var(Key::NotchMu);                              // D10
  rx.notchDelay = settings.var(Key::NotchDelay);                        // D11
  rx.nrOrder = settings.var(Key::NrOrder);                              // D12
  rx.nrMu = settings.var(Key::NrMu);                                    // D13
  rx.nrDelay = settings.var(Key::NrDelay);                              // D14
  rx.nbLevel = settings.var(Key::NBLevel);                              // D15
  rx.outputGain = settings.var(Key::RXout);                             // D16 RXout
  rx.agcTime = settings.var(Key::AGCTime);                              // D17
  rx.agcLevel = settings.var(Key::AGCLevel);                            // D18
  rx.dspInputGain = settings.var(Key::RXLevel);                         // D19 RXLevel
  rx.dspMode = dspLed.stateVar();                                       // D20
  rx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::wireTx() {
  using Key = SettingKey;
  tx.sampleRate = EventLink::to<&AudioEngine::sampleRate>(engine);      // D0
  tx.frameCount = EventLink::to<&AudioEngine::framesPerBlock>(engine);  // D1
  tx.samples = EventLink::to<&AudioEngine::samples>(engine);            // D2
  tx.inputGain = settings.var(Key::TXin);                               // D3 TXin
  tx.bandLow = settings.var(Key::TXmin);                                // D4 TXmin
  tx.bandHigh = settings.var(Key::TXmax);                               // D5 TXmax
  tx.sidebandInvert = sidebandLed.stateVar();                           // D6
  tx.tone1Freq = settings.var(Key::Tone1);                              // D7 Tone1
  tx.tone2Freq = settings.var(Key::Tone2);                              // D8 Tone2
  tx.toneAmpl = settings.var(Key::Ampl);                                // D9 Ampl
  tx.compThreshold = settings.var(Key::Threshold);                      // D10
  tx.compSlope = settings.var(Key::Slope);                              // D11
  tx.compAttack = settings.var(Key::Attack);                            // D12
  tx.compRelease = settings.var(Key::Release);                          // D13
  tx.compGain = settings.var(Key::Gain);                                // D14
  for (std::size_t k = 0; k < tx.eqGains.size(); ++k) {
    tx.eqGains[k] = settings.window(SettingsOwner::EqualiserWindow).var(k);  // D15..D20
  }
  tx.gateLevel = settings.var(Key::NGLevel);       // D21
  tx.clipLevel = settings.var(Key::CLLevel);       // D22 CLLevel
  tx.clipDrive = settings.var(Key::CLGain);        // D23 CLGain
  tx.outputGain = settings.var(Key::TXout);        // D24 TXout
  tx.dspOutputGain = settings.var(Key::TXLevel);   // D25 TXLevel
  tx.dspMode = dspLed.stateVar();                  // D26
  tx.phaseLimOn = settings.var(Key::PhLimON);      // D27
  tx.phaseLimLevel = settings.var(Key::PhLim);     // D28
  tx.phaseLimGain = settings.var(Key::PhLimGain);  // D29
  tx.levelSamples = EventLink::to<&SampleSnapshot::samplesVar>(snapshot_);
}

void System::startUp(const IniFile& file) {
  engine.init();
  // The receive chain initialises before the settings load: it sees the
  // sliders' positions before load.
  rx.init();
  // The twelve loads, the test generator, the switch store. (The spectrum
  // display's own initialisation belongs to the window.)
  settings.load(file, EventLink::to<&TestGenerator::init>(testGenerator));
  tx.init();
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
