// The transmit chain on its own, its pins on constants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/TxChain.h"

using namespace orv;
using namespace orv::test;

namespace {

// Every pin gets its own Knob holding a constant, so a test can change one setting with set and
// then call bandChanged or sidebandChanged. Gains are 0.5 in and 0.8 out, and the band is 100–3000
// Hz.
struct TxRig : Rig {
  Knob rate{TData::ofInt(24000)}, frames{TData::ofInt(kFrames)}, gainIn{TData::ofReal(0.5)},
      bandLow{TData::ofInt(100)}, bandHigh{TData::ofInt(3000)}, invert{TData::ofInt(0)},
      tone1{TData::ofInt(800)}, tone2{TData::ofInt(1200)}, ampl{TData::ofReal(0.05)}, thr{TData::ofReal(50)},
      slope{TData::ofReal(50)}, attack{TData::ofReal(0.1)}, release{TData::ofReal(300)},
      makeUp{TData::ofReal(1.0)}, eqGain{TData::ofReal(1.0)}, gate{TData::ofInt(320)},
      clipLevel{TData::ofReal(0.002)}, clipDrive{TData::ofInt(4)}, gainOut{TData::ofReal(0.8)},
      dspGain{TData::ofInt(1)}, dspMode{TData::ofInt(0)}, phOn{TData::ofInt(0)},
      phLevel{TData::ofReal(0.002)}, phGain{TData::ofInt(4)};
  std::unique_ptr<TxChain> tx = std::make_unique<TxChain>();

  TxRig() {
    TxChain& c = *tx;
    c.sampleRate = rate.var();
    c.frameCount = frames.var();
    // Both sample pins point at the one rig buffer, which is interleaved with the left channel at
    // even indices.
    c.samples = samples();
    c.levelSamples = samples();
    c.inputGain = gainIn.var();
    c.bandLow = bandLow.var();
    c.bandHigh = bandHigh.var();
    c.sidebandInvert = invert.var();
    c.tone1Freq = tone1.var();
    c.tone2Freq = tone2.var();
    c.toneAmpl = ampl.var();
    c.compThreshold = thr.var();
    c.compSlope = slope.var();
    c.compAttack = attack.var();
    c.compRelease = release.var();
    c.compGain = makeUp.var();
    for (DataPin& g : c.eqGains) g = eqGain.var();
    c.gateLevel = gate.var();
    c.clipLevel = clipLevel.var();
    c.clipDrive = clipDrive.var();
    c.outputGain = gainOut.var();
    c.dspOutputGain = dspGain.var();
    c.dspMode = dspMode.var();
    c.phaseLimOn = phOn.var();
    c.phaseLimLevel = phLevel.var();
    c.phaseLimGain = phGain.var();
    c.done = done.link();
    c.init();
  }
};

}  // namespace

// With these defaults, the expected right-channel gain is inputGain × low-pass skirt × high-pass
// skirt × outputGain, that is 0.5 · 0.8 times the two Butterworth factors. The left channel's ramp
// must come back unchanged after every block.
TEST(TxChain, EverythingDarkIsGainBandPassGainOnTheRightAndLeavesTheLeftAlone) {
  TxRig rig;
  for (double hz : {1000.0, 50.0, 4000.0}) {
    SCOPED_TRACE(hz);
    // The phase carries across blocks, so the tone stays continuous through six blocks of filter
    // settling.
    long phase = 0;
    for (int block = 0; block < 6; ++block) {
      fillTone(rig.buf, 1, hz, 20000, phase);
      for (int f = 0; f < kFrames; ++f) rig.buf[2 * f] = 7 * f - 5000;
      rig.tx->process();
      for (int f = 0; f < kFrames; ++f) ASSERT_EQ(rig.buf[2 * f], 7 * f - 5000);
    }
    const double expected =
        0.5 * 0.8 * butterworthGain(hz, 3000, 30, false) * butterworthGain(hz, 100, 30, true);
    // Divides by the RMS of a sine of amplitude 20000, which is 20000/√2 ≈ 14142.
    const double gain = rms(rig.buf, 1) / (20000 / std::sqrt(2.0));
    EXPECT_NEAR(gain, expected, 0.01);
  }
}

TEST(TxChain, BandChangeRedesignsTheBandPassButNotTheInversion) {
  TxRig rig;
  auto gain2800 = [&] { return measuredGain(rig.buf, 1, 2800, [&] { rig.tx->process(); }); };
  const double inside = gain2800();
  EXPECT_NEAR(inside, 0.5 * 0.8 * butterworthGain(2800, 3000, 30, false), 0.01);
  rig.bandHigh.set(TData::ofInt(2500));
  rig.tx->bandChanged();
  // The band-pass followed at once: 2800 Hz now lies above the band.
  EXPECT_NEAR(gain2800(), 0.5 * 0.8 * butterworthGain(2800, 2500, 30, false), 0.002);
  // The new edge must cut 2800 Hz to less than a tenth of the first measurement.
  EXPECT_LT(butterworthGain(2800, 2500, 30, false), inside / 10);
  rig.bandHigh.set(TData::ofInt(3000));
  rig.tx->bandChanged();
  // The mixer frequency moves only through sidebandChanged. It is 3100 with the band at 100–3000,
  // stays 3100 after bandChanged moves the band to 100–2500, and becomes 2600 once sidebandChanged
  // runs.
  EXPECT_EQ(rig.tx->mixerFrequency(), 3100);
  const auto setups = rig.tx->inversionSetups();
  const auto designs = rig.tx->bandDesigns();
  rig.bandHigh.set(TData::ofInt(2500));
  rig.tx->bandChanged();
  // A single bandChanged adds exactly one band-pass design and leaves the inversion setup count as
  // it was.
  EXPECT_EQ(rig.tx->bandDesigns(), designs + 1);
  EXPECT_EQ(rig.tx->inversionSetups(), setups);
  EXPECT_EQ(rig.tx->mixerFrequency(), 3100);
  rig.tx->sidebandChanged();
  EXPECT_EQ(rig.tx->mixerFrequency(), 2600);
}

// With dspMode 0, each process call fires done once. With 3, process fires nothing, so the count
// stays at 1.
TEST(TxChain, DspModeOtherThanZeroOrOneNeverFiresDone) {
  TxRig rig;
  rig.tx->process();
  EXPECT_EQ(rig.done.count, 1);
  rig.dspMode.set(TData::ofInt(3));
  rig.tx->process();
  EXPECT_EQ(rig.done.count, 1);
}
