// Receive and transmit chains on their own, their pins on constants.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "rx/RxChain.h"
#include "support/Signals.h"
#include "tx/TxChain.h"

using namespace orv;
using namespace orv::test;

namespace {

// Settable values the chains' data points read.
struct Knob {
  // set writes the constant's data in place, and the chains read their pins again on later calls.
  // Tests can therefore change a value after init and expect the next call to see it. One Knob may
  // feed several pins.
  Constant c;
  explicit Knob(TData v) : c(v) {}
  EventLink var() { return c.var(); }
  void set(TData v) { c.data = v; }
};

// |H|^2 of a digital Butterworth made by the prewarped bilinear transform.
double butterworthGain(double f, double fc, int order, bool highPass) {
  // r is the prewarped ratio of f to the cutoff. For a high-pass it is inverted, so one formula
  // gives the mirrored response. The returned value is the amplitude gain
  // sqrt(1/(1+ratio^(2·order))). At f equal to fc, r is 1 and the gain is 1/sqrt(2) ≈ 0.707 for
  // any order.
  const double r = std::tan(kPi * f / kFs) / std::tan(kPi * fc / kFs);
  const double ratio = highPass ? 1.0 / r : r;
  return std::sqrt(1.0 / (1.0 + std::pow(ratio, 2 * order)));
}

// Wires every input pin of a receive chain to a Knob and points both sample pins at the rig's
// buffer. done counts finished blocks, and level feeds onLevel. init is called only after all pins
// are set. Defaults: rate 24000, SSB 300..2700, CW 400..800, unity gains, DSP and NR modes 0.
struct RxRig : Rig {
  Knob rate{TData::ofInt(24000)}, frames{TData::ofInt(kFrames)}, gainIn{TData::ofReal(1.0)},
      gainOut{TData::ofReal(1.0)}, cwLow{TData::ofInt(400)}, cwHigh{TData::ofInt(800)},
      ssbLow{TData::ofInt(300)}, ssbHigh{TData::ofInt(2700)}, invert{TData::ofInt(0)},
      order{TData::ofInt(10)}, mu{TData::ofReal(0.5)}, delay{TData::ofInt(1)}, nb{TData::ofInt(10)},
      agcTime{TData::ofReal(1.0)}, agcLevel{TData::ofInt(20000)}, dspGain{TData::ofInt(1)},
      dspMode{TData::ofInt(0)}, nrMode{TData::ofInt(0)}, nrReduction{TData::ofInt(20)};
  std::unique_ptr<RxChain> rx = std::make_unique<RxChain>();
  std::vector<int> levels;
  // Keeps every value sent on the level pin, in arrival order, as an int.
  std::function<void(TData&)> onLevel = [this](TData& d) { levels.push_back(d.toInt()); };

  RxRig() {
    RxChain& c = *rx;
    c.sampleRate = rate.var();
    c.frameCount = frames.var();
    c.samples = samples();
    // The level meter reads the same buffer that process works on.
    c.levelSamples = samples();
    c.inputGain = gainIn.var();
    c.cwLow = cwLow.var();
    c.cwHigh = cwHigh.var();
    c.ssbLow = ssbLow.var();
    c.ssbHigh = ssbHigh.var();
    c.sidebandInvert = invert.var();
    c.notchOrder = order.var();
    c.notchMu = mu.var();
    c.notchDelay = delay.var();
    // The NR filter shares the notch's order, mu and delay knobs, so one set call changes both.
    c.nrOrder = order.var();
    c.nrMu = mu.var();
    c.nrDelay = delay.var();
    c.nbLevel = nb.var();
    c.outputGain = gainOut.var();
    c.agcTime = agcTime.var();
    c.agcLevel = agcLevel.var();
    c.dspInputGain = dspGain.var();
    c.dspMode = dspMode.var();
    c.nrMode = nrMode.var();
    c.nrReduction = nrReduction.var();
    c.done = done.link();
    c.level = EventLink::toCallable(onLevel);
    c.init();
  }
};

}  // namespace

TEST(RxChain, EverythingDarkLeavesOnlyTheBandPassOnTheLeftAndTheRightUntouched) {
  RxRig rig;
  struct Row {
    double hz;
    double expectedGain;
  };
  // SSB band 300..2700 Hz after init (SSB/CW lit).
  const std::vector<Row> rows = {
      {1000, butterworthGain(1000, 2700, 30, false) * butterworthGain(1000, 300, 30, true)},
      {150, butterworthGain(150, 2700, 30, false) * butterworthGain(150, 300, 30, true)},
      {3500, butterworthGain(3500, 2700, 30, false) * butterworthGain(3500, 300, 30, true)}};
  // Each tone starts from phase 0 and runs six blocks, so three tones make 18 processed blocks.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hz);
    long phase = 0;
    std::vector<int> right(kFrames);
    for (int block = 0; block < 6; ++block) {
      fillTone(rig.buf, 0, r.hz, 10000, phase);
      // The right channel gets (f·37 mod 20001) − 10000, a fixed pattern in −10000..10000 (frame 1
      // gives −9963). It must come back unchanged after every block.
      for (int f = 0; f < kFrames; ++f) rig.buf[2 * f + 1] = right[f] = (f * 37) % 20001 - 10000;
      rig.rx->process();
      for (int f = 0; f < kFrames; ++f) ASSERT_EQ(rig.buf[2 * f + 1], right[f]);
    }
    // The gain is the left RMS over the last block divided by the RMS of the input sine,
    // 10000/sqrt(2) ≈ 7071. The tolerance of 0.02 plus 2% lets stop-band tones pass by reading
    // near zero.
    const double gain = rms(rig.buf, 0) / (10000 / std::sqrt(2.0));
    EXPECT_NEAR(gain, r.expectedGain, 0.02 + 0.02 * r.expectedGain);
  }
  EXPECT_EQ(rig.done.count, 18);
}

// Every one of the 4096 entries holds 1234, so any write by process would show.
TEST(RxChain, DspModeOtherThanZeroOrOneProcessesNothingAndEndsTheBlock) {
  RxRig rig;
  rig.dspMode.set(TData::ofInt(2));
  for (int i = 0; i < 4096; ++i) rig.buf[i] = 1234;
  rig.rx->process();
  EXPECT_EQ(rig.done.count, 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(rig.buf[i], 1234);
}

// Gain of a steady tone through a chain, measured over the last of six
// blocks (the filters have settled by then).
template <class Process>
double measuredGain(SampleBuffer& buf, int channel, double hz, Process process) {
  // The phase carries across blocks, so the six blocks form one unbroken tone, and only the final
  // block is measured.
  long phase = 0;
  for (int block = 0; block < 6; ++block) {
    fillTone(buf, channel, hz, 10000, phase);
    process();
  }
  return rms(buf, channel) / (10000 / std::sqrt(2.0));
}

TEST(RxChain, SsbCwTwiceRedesignsTwiceAndReturnsToTheSsbBand) {
  RxRig rig;
  // Each call restarts the tone at phase 0 and measures after six fresh blocks.
  auto gain1500 = [&] { return measuredGain(rig.buf, 0, 1500, [&] { rig.rx->process(); }); };
  EXPECT_NEAR(gain1500(), 1.0, 0.02);  // SSB band 300..2700 Hz
  const auto before = rig.rx->bandDesigns();
  // The first click leaves the SSB band for the CW band of 400..800 Hz, far below 1500 Hz.
  rig.rx->ssbCwLed.click();
  EXPECT_EQ(rig.rx->lowEdge().index(), 0);
  EXPECT_LT(gain1500(), 0.001);  // CW band 400..800 Hz
  rig.rx->ssbCwLed.click();
  EXPECT_NEAR(gain1500(), 1.0, 0.02);
  // Each click redesigns the band exactly once. Ending lit shows that the lamp toggled back.
  EXPECT_EQ(rig.rx->bandDesigns(), before + 2);
  EXPECT_TRUE(rig.rx->ssbCwLed.isOn());
}

// The mixer sits at the sum of the SSB edges, 300 + 2700 = 3000. bandChanged leaves it there even
// after ssbHigh moves to 2800. Only sidebandChanged picks up 300 + 2800 = 3100.
TEST(RxChain, MixerFollowsTheSsbEdgesOnlyAtInitOrSidebandChange) {
  RxRig rig;
  EXPECT_EQ(rig.rx->mixerFrequency(), 3000);
  rig.ssbHigh.set(TData::ofInt(2800));
  rig.rx->bandChanged();
  EXPECT_EQ(rig.rx->mixerFrequency(), 3000);
  rig.rx->sidebandChanged();
  EXPECT_EQ(rig.rx->mixerFrequency(), 3100);
}

// All-zero input sends no level. A left peak of −32767 gives 20·log10(32767/32767) + 90 = 90. Then
// 16384 gives 20·log10(16384/32767) + 90 ≈ 83.98, which rounds to 84.
TEST(RxChain, LevelFollowsThePeakLawAndSilenceSendsNothing) {
  RxRig rig;
  for (int i = 0; i < 4096; ++i) rig.buf[i] = 0;
  rig.rx->levelTick();
  EXPECT_TRUE(rig.levels.empty());
  rig.buf[2 * 100] = -32767;
  rig.buf[2 * 100 + 1] = 5;  // the right channel is not measured
  rig.rx->levelTick();
  rig.buf[2 * 100] = 16384;
  rig.rx->levelTick();
  EXPECT_EQ(rig.levels, (std::vector<int>{90, 84}));
}

// micTestDone fires on both calls, lit or not, so copies ends at 2. Only the lit call overwrites
// the left channel with the right.
TEST(RxChain, MicTestCopiesRightOntoLeftOnlyWhileLit) {
  RxRig rig;
  int copies = 0;
  auto onCopy = [&](TData&) { ++copies; };
  rig.rx->micTestDone = EventLink::toCallable(onCopy);
  for (int f = 0; f < kFrames; ++f) {
    rig.buf[2 * f] = f;
    rig.buf[2 * f + 1] = -f;
  }
  rig.rx->micTestCopy();
  EXPECT_EQ(rig.buf[2 * 7], 7);
  rig.rx->micTestLed.click();
  EXPECT_EQ(rig.rx->micTestMode(), 2);
  rig.rx->micTestCopy();
  for (int f = 0; f < kFrames; ++f) ASSERT_EQ(rig.buf[2 * f], -f);
  EXPECT_EQ(copies, 2);
}

// The NR switch lit in the spectral mode, then the mode changed twice while
// it stays lit: a change is heard in the very next block (it differs from a
// chain left as it was) and none of them clicks: no step between samples
// larger than the unprocessed signal's own.
TEST(RxChain, NoiseReductionModeChangesAreHeardInTheNextBlockWithoutAClick) {
  // rig and steady get identical input. p copies phase before rig's fillTone advances it, and each
  // noise sample is added to both.
  RxRig rig, steady;
  std::vector<std::int32_t> out;
  Noise noise;
  long phase = 0;
  auto block = [&](std::vector<std::int32_t>* steadyOut) {
    long p = phase;
    fillTone(rig.buf, 0, 700, 8000, phase);
    fillTone(steady.buf, 0, 700, 8000, p);
    for (int f = 0; f < kFrames; ++f) {
      const int n = noise.next(1500);
      rig.buf[2 * f] += n;
      steady.buf[2 * f] += n;
    }
    rig.rx->process();
    steady.rx->process();
    const std::vector<std::int32_t> y = rig.get(0, kFrames);
    out.insert(out.end(), y.begin(), y.end());
    if (steadyOut) *steadyOut = steady.get(0, kFrames);
  };
  // Gives the largest absolute difference between neighbouring samples of rig's output over blocks
  // [fromBlock, toBlock). Starting at +1 keeps the first difference inside fromBlock.
  auto largestStep = [&](std::size_t fromBlock, std::size_t toBlock) {
    int step = 0;
    for (std::size_t i = fromBlock * kFrames + 1; i < toBlock * kFrames; ++i)
      step = std::max(step, std::abs(out[i] - out[i - 1]));
    return step;
  };
  for (RxRig* r : {&rig, &steady}) r->nrMode.set(TData::ofInt(1));
  for (int b = 0; b < 3; ++b) block(nullptr);  // dark: the band-passed input
  for (RxRig* r : {&rig, &steady}) r->rx->nrLed.click();
  for (int b = 0; b < 3; ++b) block(nullptr);  // the spectral mode fades in
  std::vector<std::int32_t> steadyBlock;
  // Only rig changes mode while steady stays in mode 1, so their next blocks must differ.
  rig.nrMode.set(TData::ofInt(0));
  block(&steadyBlock);
  EXPECT_NE(rig.get(0, kFrames), steadyBlock);
  for (int b = 0; b < 2; ++b) block(nullptr);
  rig.nrMode.set(TData::ofInt(1));
  for (int b = 0; b < 3; ++b) block(nullptr);

  // dry is the largest step in blocks 1 and 2, the band-passed input after block 0 settles. Blocks
  // 3..11 cover the fade-in and both mode changes. Their steps may exceed dry by at most a
  // quarter, so a dry of 4000 allows 5000.
  const int dry = largestStep(1, 3);
  EXPECT_LE(largestStep(3, 12), dry * 5 / 4);
}

namespace {

// Wires a transmit chain like RxRig. Input gain is 0.5 and output gain 0.8, the band is 100..3000,
// and the tones are 800 and 1200 Hz. DSP mode and phase limiting start at 0.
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
    // Every equaliser band's gain pin shares one knob at 1.0.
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

TEST(TxChain, EverythingDarkIsGainBandPassGainOnTheRightAndLeavesTheLeftAlone) {
  TxRig rig;
  for (double hz : {1000.0, 50.0, 4000.0}) {
    SCOPED_TRACE(hz);
    long phase = 0;
    for (int block = 0; block < 6; ++block) {
      fillTone(rig.buf, 1, hz, 20000, phase);
      // The left channel carries the ramp 7f − 5000, which must pass through unchanged. The tone
      // goes on the right.
      for (int f = 0; f < kFrames; ++f) rig.buf[2 * f] = 7 * f - 5000;
      rig.tx->process();
      for (int f = 0; f < kFrames; ++f) ASSERT_EQ(rig.buf[2 * f], 7 * f - 5000);
    }
    // The expected gain is 0.5 · 0.8 = 0.4 times both band-pass responses. At 1000 Hz, well inside
    // 100..3000, that is about 0.4.
    const double expected =
        0.5 * 0.8 * butterworthGain(hz, 3000, 30, false) * butterworthGain(hz, 100, 30, true);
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
  // The new expected response is under a tenth of the old measured gain, so the check above could
  // not pass with the old band still in place.
  EXPECT_LT(butterworthGain(2800, 2500, 30, false), inside / 10);
  rig.bandHigh.set(TData::ofInt(3000));
  rig.tx->bandChanged();
  EXPECT_EQ(rig.tx->mixerFrequency(), 3100);
  const auto setups = rig.tx->inversionSetups();
  const auto designs = rig.tx->bandDesigns();
  rig.bandHigh.set(TData::ofInt(2500));
  rig.tx->bandChanged();
  // A band change redesigns the band-pass once but sets up the inversion zero times. The mixer
  // stays at 100 + 3000 = 3100 until sidebandChanged moves it to 100 + 2500 = 2600.
  EXPECT_EQ(rig.tx->bandDesigns(), designs + 1);
  EXPECT_EQ(rig.tx->inversionSetups(), setups);
  EXPECT_EQ(rig.tx->mixerFrequency(), 3100);
  rig.tx->sidebandChanged();
  EXPECT_EQ(rig.tx->mixerFrequency(), 2600);
}

// Mode 0 fires done once per block. In mode 3, process returns without firing it.
TEST(TxChain, DspModeOtherThanZeroOrOneNeverFiresDone) {
  TxRig rig;
  rig.tx->process();
  EXPECT_EQ(rig.done.count, 1);
  rig.dspMode.set(TData::ofInt(3));
  rig.tx->process();
  EXPECT_EQ(rig.done.count, 1);
}
