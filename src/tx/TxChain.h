#pragma once
// The transmit chain: the right channel of every block through input gain,
// the two-tone generator, optional sideband inversion, the band-pass, the
// limiter section, compressor, equaliser, noise gate and output gain; and
// the transmit level meter. The left channel is never touched.
//
// The container wires its blocks once (`wire()`); its data pins are what
// the system links to the engine, the settings and the main switches. The five
// panel switches are lamp models a window can bind to.

#include <atomic>
#include <cstdint>

#include "base/Elements.h"
#include "base/Led.h"
#include "dsp/Butterworth.h"
#include "dsp/DarkRoad.h"
#include "dsp/PeakMeter.h"
#include "dsp/SidebandInverter.h"
#include "dsp/SmallBlocks.h"
#include "tx/Compressor.h"
#include "tx/Equaliser.h"
#include "tx/NoiseGate.h"
#include "tx/SevenBandLimiter.h"
#include "tx/TwoToneGenerator.h"
#include "tx/TxBandPass.h"

namespace orv {

class TxChain {
 public:
  // What the chain pulls.
  DataPin sampleRate, frameCount, samples, inputGain, bandLow, bandHigh, sidebandInvert, tone1Freq, tone2Freq,
      toneAmpl, compThreshold, compSlope, compAttack, compRelease, compGain;
  std::array<DataPin, kEqualiserBands> eqGains;  // one per band
  DataPin gateLevel, clipLevel, clipDrive, outputGain, dspOutputGain, dspMode, phaseLimOn, phaseLimLevel,
      phaseLimGain;
  // What the level meter measures: the block snapshot published by the
  // streaming thread.
  DataPin levelSamples;

  EventLink done;   // the block is finished
  EventLink level;  // integer level, 90 at full scale

  // The panel's switches ("CMPR", "EQL", "NG", "CLIP", "2 TONE GENERATOR").
  Led compressorLed, equaliserLed, gateLed, clipLed, twoToneLed;

  TxChain();
  TxChain(const TxChain&) = delete;
  TxChain& operator=(const TxChain&) = delete;

  void init(TData in = {});               // every block, user-interface thread
  void process(TData in = {});            // streaming thread
  void equaliserChanged(TData in = {});   // recomputes the equaliser
  void closing(TData = {}) {}             // accepted and ignored
  void sidebandChanged(TData in = {});    // USB/LSB changed: the inversion starts again
  void twoToneChanged(TData in = {});     // restarts both tone generators
  void bandChanged(TData in = {});        // a transmit band edge changed: redesigns the band-pass
  void compressorChanged(TData in = {});  // starts the compressor again
  void levelTick();                       // the 200 ms level timer
  // The gains and the band-pass hand their passes to `road` while it is open
  // (dsp/DarkRoad.h).
  void deferTo(DarkRoad& road);

  std::int32_t mixerFrequency() const { return inverter_.mixerFrequency(); }
  std::uint64_t bandDesigns() const { return bandDesigns_; }
  std::uint64_t inversionSetups() const { return inversionSetups_; }

 private:
  void wire();
  void inversionSetup();
  void onRightPeak(TData& peak);

  Constant zero_ = Constant::ofInt(0), one_ = Constant::ofInt(1), eight_ = Constant::ofInt(8),
           lookAheadMs_ = Constant::ofReal(3.0), windowMs_ = Constant::ofReal(1.0),
           quality_ = Constant::ofReal(2.0);
  std::uint64_t bandDesigns_ = 0;      // user-interface thread only
  std::uint64_t inversionSetups_ = 0;  // user-interface thread only

  GainBlock inputGain_;
  TwoToneGenerator twoTone_;
  SidebandInverter inverter_{FilterOutput::Plain, 1};
  TxBandPass bandPass_;
  SevenBandLimiter limiter_;
  CompressorBlock compressor_;
  EqualiserBlock equaliser_;
  NoiseGateBlock gate_;
  RouteSwitch outputSwitch_;
  GainBlock outputGainA_, outputGainB_;
  PeakMeter meter_;
};

}  // namespace orv
