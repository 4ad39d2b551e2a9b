// The receive chain on its own, its pins on constants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "rx/RxChain.h"
#include "support/Rig.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

// Every pin of the chain sits on a Knob, so a test can change one setting with set and the chain
// reads the new value when it next pulls.
struct RxRig : Rig {
  Knob rate{TData::ofInt(24000)}, frames{TData::ofInt(kFrames)}, gainIn{TData::ofReal(1.0)},
      gainOut{TData::ofReal(1.0)}, cwLow{TData::ofInt(400)}, cwHigh{TData::ofInt(800)},
      ssbLow{TData::ofInt(300)}, ssbHigh{TData::ofInt(2700)}, invert{TData::ofInt(0)},
      order{TData::ofInt(10)}, mu{TData::ofReal(0.5)}, delay{TData::ofInt(1)}, nb{TData::ofInt(10)},
      agcTime{TData::ofReal(1.0)}, agcLevel{TData::ofInt(20000)}, dspGain{TData::ofInt(1)},
      dspMode{TData::ofInt(0)}, nrMode{TData::ofInt(0)}, nrReduction{TData::ofInt(20)};
  std::unique_ptr<RxChain> rx = std::make_unique<RxChain>();
  std::vector<int> levels;
  // Each level event is stored as an integer in arrival order, which lets a test compare a whole
  // run of meter readings at once.
  std::function<void(TData&)> onLevel = [this](TData& d) { levels.push_back(d.toInt()); };

  RxRig() {
    RxChain& c = *rx;
    c.sampleRate = rate.var();
    c.frameCount = frames.var();
    c.samples = samples();
    // Both sample pins lead to the rig's one buffer, so levelTick measures whatever process left
    // there or the test wrote.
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
    // The notch and the noise reduction share the order, mu and delay knobs, so setting one of
    // them changes both blocks.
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
    // init runs only once every pin has a source; the tests below expect it to have set the SSB
    // band and a mixer frequency of 3000 already.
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
  // The expected gain is the product of one butterworthGain term per band edge, 300 and 2700 Hz.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hz);
    // phase carries across the six blocks so the tone runs on without a jump and the filters
    // settle before the last block is measured.
    long phase = 0;
    std::vector<int> right(kFrames);
    for (int block = 0; block < 6; ++block) {
      fillTone(rig.buf, 0, r.hz, 10000, phase);
      // The right channel gets a fresh pattern between -10000 and 10000 before every block and
      // must come back unchanged after each one.
      for (int f = 0; f < kFrames; ++f) rig.buf[2 * f + 1] = right[f] = (f * 37) % 20001 - 10000;
      rig.rx->process();
      for (int f = 0; f < kFrames; ++f) ASSERT_EQ(rig.buf[2 * f + 1], right[f]);
    }
    // A sine of peak 10000 has an RMS of 10000 / sqrt(2), about 7071, so this ratio is the gain;
    // the tolerance is 0.02 plus 2 percent.
    const double gain = rms(rig.buf, 0) / (10000 / std::sqrt(2.0));
    EXPECT_NEAR(gain, r.expectedGain, 0.02 + 0.02 * r.expectedGain);
  }
  // Three rows of six blocks each give 18 done events.
  EXPECT_EQ(rig.done.count, 18);
}

TEST(RxChain, DspModeOtherThanZeroOrOneProcessesNothingAndEndsTheBlock) {
  RxRig rig;
  rig.dspMode.set(TData::ofInt(2));
  // All 4096 entries, both channels, are set so any write at all would show.
  for (int i = 0; i < 4096; ++i) rig.buf[i] = 1234;
  rig.rx->process();
  EXPECT_EQ(rig.done.count, 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(rig.buf[i], 1234);
}

TEST(RxChain, SsbCwTwiceRedesignsTwiceAndReturnsToTheSsbBand) {
  RxRig rig;
  auto gain1500 = [&] { return measuredGain(rig.buf, 0, 1500, [&] { rig.rx->process(); }); };
  EXPECT_NEAR(gain1500(), 1.0, 0.02);  // SSB band 300..2700 Hz
  const auto before = rig.rx->bandDesigns();
  rig.rx->ssbCwLed.click();
  EXPECT_EQ(rig.rx->lowEdge().index(), 0);
  EXPECT_LT(gain1500(), 0.001);  // CW band 400..800 Hz
  rig.rx->ssbCwLed.click();
  EXPECT_NEAR(gain1500(), 1.0, 0.02);
  // Each click redesigns the band once, so two clicks add two designs and end with the LED lit
  // again.
  EXPECT_EQ(rig.rx->bandDesigns(), before + 2);
  EXPECT_TRUE(rig.rx->ssbCwLed.isOn());
}

TEST(RxChain, MixerFollowsTheSsbEdgesOnlyAtInitOrSidebandChange) {
  RxRig rig;
  // The mixer sits at the sum of the SSB edges: 300 + 2700 = 3000, and after the high edge moves
  // to 2800, 300 + 2800 = 3100.
  EXPECT_EQ(rig.rx->mixerFrequency(), 3000);
  rig.ssbHigh.set(TData::ofInt(2800));
  rig.rx->bandChanged();
  EXPECT_EQ(rig.rx->mixerFrequency(), 3000);
  rig.rx->sidebandChanged();
  EXPECT_EQ(rig.rx->mixerFrequency(), 3100);
}

TEST(RxChain, LevelFollowsThePeakLawAndSilenceEmptiesTheBar) {
  RxRig rig;
  for (int i = 0; i < 4096; ++i) rig.buf[i] = 0;
  rig.rx->levelTick();
  rig.buf[2 * 100] = -32767;
  rig.buf[2 * 100 + 1] = 5;  // the right channel is not measured
  rig.rx->levelTick();
  rig.buf[2 * 100] = 16384;
  rig.rx->levelTick();
  rig.buf[2 * 100] = 0;
  rig.rx->levelTick();
  // Full scale reads 90 whatever its sign and half scale 84, six lower; an all-zero buffer reads
  // 0.
  EXPECT_EQ(rig.levels, (std::vector<int>{0, 90, 84, 0}));
}

TEST(RxChain, MicTestCopiesRightOntoLeftOnlyWhileLit) {
  RxRig rig;
  int copies = 0;
  auto onCopy = [&](TData&) { ++copies; };
  rig.rx->micTestDone = EventLink::toCallable(onCopy);
  for (int f = 0; f < kFrames; ++f) {
    rig.buf[2 * f] = f;
    rig.buf[2 * f + 1] = -f;
  }
  // Before the click the left channel keeps its samples, yet micTestDone fires on this call too,
  // which is why copies ends at 2.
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
  // steady gets the same tone and noise but keeps its mode, so it shows what rig would have put
  // out without the change.
  RxRig rig, steady;
  std::vector<std::int32_t> out;
  Noise noise;
  long phase = 0;
  auto block = [&](std::vector<std::int32_t>* steadyOut) {
    // A copy of the phase lets both rigs start the tone at the same point.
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
  auto largestStep = [&](std::size_t fromBlock, std::size_t toBlock) {
    int step = 0;
    for (std::size_t i = fromBlock * kFrames + 1; i < toBlock * kFrames; ++i)
      step = std::max(step, std::abs(out[i] - out[i - 1]));
    return step;
  };
  for (RxRig* r : {&rig, &steady}) {
    // As the settings window does: the chain hears of the mode first.
    r->rx->nrModeChanged(TData::ofInt(1));
    r->nrMode.set(TData::ofInt(1));
  }
  // out collects twelve blocks: three dark, three fading in, the one after the change to 0, two
  // more, then three after the return to 1.
  for (int b = 0; b < 3; ++b) block(nullptr);  // dark: the band-passed input
  for (RxRig* r : {&rig, &steady}) r->rx->nrLed.click();
  for (int b = 0; b < 3; ++b) block(nullptr);  // the spectral mode fades in
  std::vector<std::int32_t> steadyBlock;
  rig.nrMode.set(TData::ofInt(0));
  block(&steadyBlock);
  EXPECT_NE(rig.get(0, kFrames), steadyBlock);
  for (int b = 0; b < 2; ++b) block(nullptr);
  rig.nrMode.set(TData::ofInt(1));
  for (int b = 0; b < 3; ++b) block(nullptr);

  // Block 0 is skipped so the filters' start-up does not set the reference step.
  const int dry = largestStep(1, 3);
  EXPECT_LE(largestStep(3, 12), dry * 5 / 4);
}
