/*
 * Checks SevenBandLimiter on the right channel. The signal is split into seven bands, each a
 * 10th-order Butterworth high-pass and low-pass pair. Each band is clipped and low-passed again,
 * then summed through a BandAccumulator that clamps on store. When phaseLimOn is set, a phase path
 * (PhaseLimiter followed by a 3000 Hz low-pass) replaces the bands while their state stays frozen.
 * The tests compare against a closed-form magnitude, a hand-assembled reference, and a run across
 * SIMD widths, and also exercise BandAccumulator's load, accumulate and store walk on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <random>
#include <string>

#include "support/BitExact.h"
#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/SevenBandLimiter.h"

using namespace orv;
using namespace orv::test;

namespace {

// Each pair is {high-pass corner, low-pass corner}, highest band first; neighbouring bands share
// an edge, so together they tile 110 to 3000 Hz.
constexpr std::array<std::array<double, 2>, 7> kEdges{
    {{1875, 3000}, {1170, 1875}, {730, 1170}, {460, 730}, {285, 460}, {180, 285}, {110, 180}}};

// 10th-order Butterworth responses of the bilinear design: the analogue
// prototype at s = j·tan(πf/fs)/tan(πfc/fs).
std::complex<double> butterworth(double f, double fc, bool highPass) {
  // Bilinear pre-warping puts the digital cutoff at the prototype's unit frequency: at f = fc, s =
  // j.
  const std::complex<double> s(0.0,
                               std::tan(std::numbers::pi * f / kFs) / std::tan(std::numbers::pi * fc / kFs));
  std::complex<double> h = 1.0;
  for (int m = 1; m <= 5; ++m) {
    // The five conjugate pole pairs of a 10th-order Butterworth have damping 2·sin((2m−1)π/20);
    // the high-pass form puts s² in each numerator.
    const double a = 2.0 * std::sin((2 * m - 1) * std::numbers::pi / 20.0);
    h *= (highPass ? s * s : 1.0) / (s * s + a * s + 1.0);
  }
  return h;
}

double sevenBandMagnitude(double f) {
  std::complex<double> sum = 0.0;
  // The bands add as complex values, so their relative phase at each crossover affects the
  // magnitude.
  for (const auto& e : kEdges) sum += butterworth(f, e[0], true) * butterworth(f, e[1], false);
  return std::abs(sum);
}

struct LimiterRig : Rig {
  std::unique_ptr<SevenBandLimiter> limiter = std::make_unique<SevenBandLimiter>();
  // Both switches are atomics read through EventLink::toValue, so a test can flip them between
  // process() calls; the other settings are fixed pins.
  std::atomic<std::int32_t> clipOn{1}, phaseLimOn{0};

  LimiterRig(double clipLevel, std::int32_t drive, double phaseLevel = 0.2, std::int32_t phaseDrive = 1) {
    SevenBandLimiter& l = *limiter;
    l.samples = samplesOf(buf);
    l.sampleRate = pins.integer(kFs);
    l.frameCount = pins.integer(kFrames);
    l.clipOn = EventLink::toValue(clipOn);
    l.clipLevel = pins.real(clipLevel);
    l.clipDrive = pins.integer(drive);
    l.phaseLimOn = EventLink::toValue(phaseLimOn);
    l.phaseLimLevel = pins.real(phaseLevel);
    l.phaseLimGain = pins.integer(phaseDrive);
    l.done = done.link();
    l.init();
  }
};

std::vector<std::int32_t> noiseBlock(Noise& noise, std::int32_t amp) {
  std::vector<std::int32_t> v(kFrames);
  for (auto& x : v) x = noise.next(amp);
  return v;
}

void loadRight(SampleBuffer& b, const std::vector<std::int32_t>& v) {
  fillChannel(b, 1, kFrames, [&](std::int32_t k) { return v[static_cast<std::size_t>(k)]; });
}

}  // namespace

TEST(SevenBandLimiter, QuietSignalComesOutAsTheSumOfTheSevenBandFilters) {
  // Clip level 0.2 (6553) with drive 1 and amplitude 3000: no band clips.
  for (double f : {60.0, 110.0, 145.0, 232.0, 595.0, 1000.0, 1500.0, 2400.0, 3000.0, 4500.0}) {
    SCOPED_TRACE(f);
    LimiterRig rig(0.2, 1);
    fillChannel(rig.buf, 0, kFrames, [](std::int32_t k) { return 3 * k; });
    const SineRun run = streamSine(rig.buf, 1, f, 3000.0, 4, [&] { rig.limiter->process(); });
    // With drive 1 and no band clipping, the output is the bank's linear response times the
    // amplitude; the tolerance is 1% plus 10 units.
    const double expected = sevenBandMagnitude(f) * 3000.0;
    EXPECT_NEAR(fitAmplitude(run.last, f, run.firstFrame), expected, 0.01 * expected + 10.0);
    // The left channel ramp 3k must pass untouched.
    for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(rig.buf[2 * k], 3 * k);
    EXPECT_EQ(rig.done.count, 4);
  }
  // Below 110 Hz and above 3000 Hz the bank falls off steeply.
  EXPECT_LT(sevenBandMagnitude(60.0), 0.01);
  EXPECT_LT(sevenBandMagnitude(4500.0), 0.01);
}

TEST(SevenBandLimiter, LoudSignalIsClippedPerBandAndOnlyTheSumIsClamped) {
  struct Row {
    const char* what;
    double clipLevel;
    std::int32_t drive;
  };
  // Clip level 0.02: each band is clipped at 655 and low-passed again, so
  // the sum of seven bands goes beyond 655. Clip level 1 with drive 20:
  // seven bands near full scale add up beyond 32767 and Store clamps.
  for (const Row row : {Row{"per-band clip", 0.02, 20}, Row{"full-scale bands", 1.0, 20}}) {
    SCOPED_TRACE(row.what);
    LimiterRig rig(row.clipLevel, row.drive);
    // The level is truncated to whole units, e.g. 0.02·32767 = 655.34 gives L = 655.
    const std::int32_t L = static_cast<std::int32_t>(row.clipLevel * 32767.0);
    std::int32_t peak = 0;
    int atFullScale = 0;
    for (int blk = 0; blk < 3; ++blk) {
      // A 300 Hz square wave: in-phase content across all seven bands.
      fillChannel(rig.buf, 1, kFrames,
                  [&](std::int32_t k) { return ((blk * kFrames + k) / 40) % 2 ? 30000 : -30000; });
      rig.limiter->process();
      for (std::int32_t v : channelOf(rig.buf, 1, kFrames)) {
        ASSERT_LE(std::abs(v), 32767);
        peak = std::max(peak, std::abs(v));
        atFullScale += std::abs(v) == 32767;
      }
      // After each block the whole accumulator must be zero, because store leaves it cleared for
      // the next block.
      for (std::int32_t i = 0; i < BandAccumulator::kSize; ++i)
        ASSERT_EQ(rig.limiter->accumulator().accumulator()[i], 0);
    }
    // With level 1, L is 32767 and no output can exceed it, so the bound drops to 32766 and the
    // check becomes peak == 32767.
    EXPECT_GT(peak, std::min(L, 32766));
    if (row.clipLevel == 1.0) {
      EXPECT_GT(atFullScale, 0);
    } else {
      // Seven bands each clipped near L bound the sum; 7·655 = 4585 for the first row.
      EXPECT_LT(peak, 7 * L);
    }
  }
}

// The main rig and bandsOnly share band settings. bandsOnly only ever sees blocks a and b, so the
// final equality shows that the bands neither ran nor changed state while the phase path handled
// p1 and p2.
TEST(SevenBandLimiter, PhasePathIsThePhaseLimiterThenTheOutputLowPassAndFreezesTheBands) {
  LimiterRig rig(0.01, 4, 0.005, 3);

  // The phase path assembled by hand from the same blocks.
  Rig ref;
  PinValues& pins = ref.pins;
  SampleBuffer& refBuf = ref.buf;
  auto phase = std::make_unique<PhaseLimiter>();
  auto lowPass = std::make_unique<ButterworthLowPass>(FilterOutput::Plain);
  phase->samples = samplesOf(refBuf);
  phase->sampleRate = pins.integer(kFs);
  phase->frameCount = pins.integer(kFrames);
  phase->alwaysOn = pins.integer(1);
  phase->phaseLimLevel = pins.real(0.005);
  phase->phaseLimGain = pins.integer(3);
  phase->init();
  lowPass->samples = samplesOf(refBuf);
  lowPass->sampleRate = pins.integer(kFs);
  lowPass->frameCount = pins.integer(kFrames);
  // The reference low-pass is the 3000 Hz, 10th-order, right-only stage that the limiter's phase
  // path is expected to use.
  lowPass->cutoff = pins.integer(3000);
  lowPass->order = pins.integer(10);
  lowPass->leftOn = pins.integer(0);
  lowPass->rightOn = pins.integer(1);
  lowPass->design();

  // The seven-band path alone, for the frozen-state check.
  LimiterRig bandsOnly(0.01, 4);

  Noise noise{5u};
  const auto a = noiseBlock(noise, 8000), p1 = noiseBlock(noise, 8000), p2 = noiseBlock(noise, 8000),
             b = noiseBlock(noise, 8000);

  loadRight(rig.buf, a);
  rig.limiter->process();
  loadRight(bandsOnly.buf, a);
  bandsOnly.limiter->process();
  // The phase switch starts at 0, so the first block goes through the bands only.
  ASSERT_EQ(channelOf(rig.buf, 1, kFrames), channelOf(bandsOnly.buf, 1, kFrames));

  // The atomic takes effect at the next process() call.
  rig.phaseLimOn = 1;
  for (const auto* p : {&p1, &p2}) {
    loadRight(rig.buf, *p);
    fillChannel(rig.buf, 0, kFrames, [](std::int32_t k) { return -k; });
    rig.limiter->process();
    loadRight(refBuf, *p);
    phase->process();
    lowPass->process();
    ASSERT_EQ(channelOf(rig.buf, 1, kFrames), channelOf(refBuf, 1, kFrames));
    for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(rig.buf[2 * k], -k);
  }

  // Back on the seven bands: they resume exactly where they stopped.
  rig.phaseLimOn = 0;
  loadRight(rig.buf, b);
  rig.limiter->process();
  loadRight(bandsOnly.buf, b);
  bandsOnly.limiter->process();
  EXPECT_EQ(channelOf(rig.buf, 1, kFrames), channelOf(bandsOnly.buf, 1, kFrames));
  // One done per process() call, whichever path ran.
  EXPECT_EQ(rig.done.count, 4);
}

// With n = 3, the walk over the interleaved indices 0 to 5 is chosen by mode: 0 takes the even
// (left) indices, 1 the odd (right) ones, 2 all of them, and 3 none. Index 6 lies beyond 2n and is
// never touched.
TEST(BandAccumulator, WalksItsIndexSetLoadsAccumulatesAndStoresClampedAndCleared) {
  struct Row {
    std::int32_t mode;
    std::vector<std::int32_t> indexes;  // indexes walked with n = 3
  };
  const std::vector<Row> rows = {{0, {0, 2, 4}}, {1, {1, 3, 5}}, {2, {0, 1, 2, 3, 4, 5}}, {3, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    Rig rig;
    PinValues& pins = rig.pins;
    SampleBuffer& buf = rig.buf;
    auto acc = std::make_unique<BandAccumulator>();
    acc->samples = samplesOf(buf);
    acc->frameCount = pins.integer(3);
    acc->mode = pins.integer(row.mode);
    acc->enable = pins.integer(1);
    DoneCounter loaded, accumulated, stored;
    acc->loaded = loaded.link();
    acc->accumulated = accumulated.link();
    acc->stored = stored.link();

    const std::int32_t in[7] = {20000, -20000, 15000, 7, -1, 32767, 99};
    // The inputs are chosen so that doubling crosses the clamp: 20000·2 stores as 32767, -20000·2
    // as -32767 (not -32768), and 32767·2 as 32767.
    for (int i = 0; i < 7; ++i) buf[i] = in[i];
    TData none;
    acc->load(none);
    acc->accumulate(none);
    acc->accumulate(none);  // A = 2·x
    acc->store(none);
    for (int i = 0; i < 7; ++i) {
      const bool walked = std::find(row.indexes.begin(), row.indexes.end(), i) != row.indexes.end();
      EXPECT_EQ(buf[i], walked ? std::clamp(2 * in[i], -32767, 32767) : in[i]) << i;
      // work keeps the loaded values at walked indices and stays zero elsewhere.
      EXPECT_EQ(acc->work()[i], walked ? in[i] : 0) << i;
      EXPECT_EQ(acc->accumulator()[i], 0) << i;
    }
    // Each of the four calls fires its link exactly once, even in mode 3, which walks nothing.
    EXPECT_EQ(loaded.count + accumulated.count + stored.count, 4);
  }
}

// With enable 0 no call loads, stores or fires, and the buffer value survives.
TEST(BandAccumulator, DisabledOperationsDoNothingAndFireNothing) {
  Rig rig;
  PinValues& pins = rig.pins;
  SampleBuffer& buf = rig.buf;
  auto acc = std::make_unique<BandAccumulator>();
  acc->samples = samplesOf(buf);
  acc->frameCount = pins.integer(4);
  acc->mode = pins.integer(2);
  acc->enable = pins.integer(0);
  DoneCounter fired;
  // One counter on all three links catches a fire from any of them.
  acc->loaded = acc->accumulated = acc->stored = fired.link();
  buf[1] = 5;
  TData none;
  acc->load(none);
  acc->accumulate(none);
  acc->store(none);
  EXPECT_EQ(fired.count, 0);
  EXPECT_EQ(acc->work()[1], 0);
  EXPECT_EQ(buf[1], 5);
}

TEST(BandAccumulator, WorkViewRoundsRealsAndIsAlwaysTheSameHandle) {
  auto acc = std::make_unique<BandAccumulator>();
  TData first, second;
  acc->workVar(first);
  acc->workVar(second);
  ASSERT_EQ(first.kind, DataKind::Array);
  EXPECT_EQ(first.array, second.array);
  ArrayHandle& view = *first.array;
  view.set(TData::ofInt(3), TData::ofReal(2.5));
  view.set(TData::ofInt(4), TData::ofReal(3.5));
  view.set(TData::ofInt(5), TData::ofReal(-2.5));
  view.set(TData::ofInt(20001), TData::ofInt(1));  // outside: ignored
  EXPECT_EQ(acc->work()[3], 2);
  EXPECT_EQ(acc->work()[4], 4);
  EXPECT_EQ(acc->work()[5], -2);
  EXPECT_EQ(view.get(TData::ofInt(4)).toInt(), 4);
  // count() reports 0 even though elements were written.
  EXPECT_EQ(view.count(), 0);
}

namespace {

// The limiter with every switch and setting changeable between blocks.
struct SettingsRig : Rig {
  std::unique_ptr<SevenBandLimiter> limiter = std::make_unique<SevenBandLimiter>();
  // IntSetting and RealSetting values are read through var() at each call, so runBlock can change
  // them between blocks; making the frame count a setting lets it differ from the count init()
  // designed for.
  IntSetting clipOn{1}, phaseLimOn{0}, drive{1}, frames{kFrames};
  RealSetting clipLevel{0.2};

  SettingsRig() {
    SevenBandLimiter& l = *limiter;
    l.samples = samplesOf(buf);
    l.sampleRate = pins.integer(kFs);
    l.frameCount = frames.var();
    l.clipOn = clipOn.var();
    l.clipLevel = clipLevel.var();
    l.clipDrive = drive.var();
    l.phaseLimOn = phaseLimOn.var();
    l.phaseLimLevel = pins.real(0.01);
    l.phaseLimGain = pins.integer(3);
    l.done = done.link();
    l.init();
  }
};

struct BlockSettings {
  const char* what;
  std::int32_t clipOn, phaseLimOn, drive;
  double clipLevel;
  std::int32_t frames;
  bool redesign;  // init() before the block, with the frame count above
};

// Both rigs get the same settings and input; only the SIMD width differs. setActiveSimdWidth is
// global, so each rig's width is set just before its own process().
void runBlock(SettingsRig& rig, const BlockSettings& b, const std::vector<std::int32_t>& right,
              SimdWidth width) {
  setActiveSimdWidth(width);
  rig.clipOn = b.clipOn;
  rig.phaseLimOn = b.phaseLimOn;
  rig.drive = b.drive;
  rig.clipLevel = b.clipLevel;
  rig.frames = b.frames;
  if (b.redesign) rig.limiter->init();
  // The right channel gets the block's samples and the left a 7−k ramp, which must survive.
  rig.set(1, right);
  fillChannel(rig.buf, 0, kFrames, [](std::int32_t k) { return 7 - k; });
  rig.limiter->process();
}

}  // namespace

// The seven bands as one kernel against the elements (the plain width),
// block by block with the settings changing in between: at each width the
// machine offers, and with the width changing from block to block (the
// kernel and the elements taking over each other's filter state).
TEST(SevenBandLimiter, BandsAsOneKernelEqualTheElementsBitForBit) {
  // The blocks cover clipping off, the phase path, a frame count changed without init(), new
  // designs for 1, 17, 0 and 2047 frames, and a clip level of 0.
  const std::vector<BlockSettings> blocks = {
      {"quiet, nothing clipped", 1, 0, 1, 0.2, kFrames, false},
      {"driven hard at the smallest level", 1, 0, 20, 1.0 / 5000, kFrames, false},
      {"largest level, drive 7", 1, 0, 7, 0.2, kFrames, false},
      {"CLIP dark", 0, 0, 7, 0.2, kFrames, false},
      {"phase path, bands frozen", 1, 1, 7, 0.2, kFrames, false},
      {"back on the bands", 1, 0, 3, 0.05, kFrames, false},
      {"frame count changed without a new design", 1, 0, 3, 0.05, 1000, false},
      {"designed for 1 frame", 1, 0, 3, 0.05, 1, true},
      {"designed for 17 frames", 1, 0, 2, 0.1, 17, true},
      {"designed for no frame", 1, 0, 2, 0.1, 0, true},
      {"designed for 2047 frames", 1, 0, 5, 0.01, 2047, true},
      {"full block, clip level 0", 1, 0, 5, 0.0, kFrames, true},
  };
  // Each offered width runs alone, and one extra road cycles through Plain and every offered width
  // block by block, so the kernel and the plain elements take over each other's filter state.
  std::vector<std::vector<SimdWidth>> roads;
  std::vector<SimdWidth> changing{SimdWidth::Plain};
  for (const SimdWidth w : offeredSimdWidths()) {
    roads.push_back({w});
    changing.push_back(w);
  }
  roads.push_back(changing);

  for (const std::vector<SimdWidth>& road : roads) {
    SettingsRig plain, fast;
    // The same seed for each road gives every road the same input; two passes place every setting
    // after every other one.
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> sample(-32768, 32767);
    const std::int32_t extremes[] = {INT32_MIN, INT32_MAX, -32768, 32767, 0};
    std::size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (const BlockSettings& b : blocks) {
        const SimdWidth width = road[count++ % road.size()];
        SCOPED_TRACE(std::string(simdWidthName(width)) + (road.size() > 1 ? " (changing)" : "") + ": " +
                     b.what);
        // Upstream blocks of the transmit chain do not clamp: anything may
        // arrive, 16-bit samples above all.
        std::vector<std::int32_t> right(kFrames);
        for (std::int32_t& v : right)
          v = rng() % 64 == 0 ? extremes[rng() % std::size(extremes)] : sample(rng);
        runBlock(plain, b, right, SimdWidth::Plain);
        runBlock(fast, b, right, width);
        // Beyond the buffer, the work and accumulator arrays and the done counts must match too,
        // so hidden state cannot drift.
        ASSERT_EQ(plain.all(), fast.all());
        ASSERT_TRUE(plain.limiter->accumulator().work() == fast.limiter->accumulator().work());
        ASSERT_TRUE(plain.limiter->accumulator().accumulator() == fast.limiter->accumulator().accumulator());
        ASSERT_EQ(plain.done.count, fast.done.count);
      }
    }
  }
  // Puts back the measured width choice so the width forced last does not leak into later tests.
  useMeasuredSimdWidths();
}
