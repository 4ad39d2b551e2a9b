#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rx/LmsReference.h"
#include "rx/LmsRig.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

struct Case {
  const char* name;
  int order;
  int delay;
  double mu;
  std::vector<int> signal;
  int channel = 0;
};

// Settings and signals where mu * sum(h^2) stays below the fixed
// normaliser, so the blocks must do exactly the plain arithmetic.
std::vector<Case> stableCases() {
  return {
      {"10000-peak 1 kHz sine, order 10, mu 0.5, delay 1", 10, 1, 0.5,
       toneInNoise(10000, 1000, 0, 24 * kFrames)},
      {"white noise of sigma 3000, order 10, mu 0.5, delay 1", 10, 1, 0.5,
       toneInNoise(0, 0, 3000, 24 * kFrames)},
      {"order 1, delay 1", 1, 1, 0.8, toneInNoise(8000, 600, 300, 4 * kFrames)},
      {"order 3, delay 0", 3, 0, 0.3, toneInNoise(8000, 1700, 300, 4 * kFrames)},
      {"order 50, delay 20", 50, 20, 0.05, toneInNoise(3000, 1000, 800, 4 * kFrames)},
      {"right channel", 10, 2, 0.5, toneInNoise(6000, 450, 1000, 4 * kFrames), 1},
  };
}

template <class Block>
class AdaptiveBlock : public testing::Test {};
TYPED_TEST_SUITE(AdaptiveBlock, LmsBlockTypes, LmsBlockName);

}  // namespace

TYPED_TEST(AdaptiveBlock, MatchesThePlainFixedNormaliserArithmeticBitForBitWhereItIsStable) {
  using Block = TypeParam;
  for (const Case& c : stableCases()) {
    SCOPED_TRACE(c.name);
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->order = Constant::ofInt(c.order);
    rig->delay = Constant::ofInt(c.delay);
    rig->setMu(c.mu);
    rig->channel = Constant::ofInt(c.channel);
    rig->block.init();
    LmsReference ref(LmsRig<Block>::kNotch);
    ref.init(kFrames, c.delay, c.order);
    const std::vector<int> out = rig->processSignal(c.signal);
    EXPECT_EQ(out, referenceSignal(ref, c.signal, c.order, c.mu));
    EXPECT_TRUE(rig->otherChannelUntouched(kFrames));
  }
}

// Order changes keep stale entries, a disabled buffer freezes everything,
// the delay is latched only at initialisation, and the re-initialisation
// clears exactly its own range (the notch with the order it pulls, the
// noise reduction with the order of its latest process call).
TYPED_TEST(AdaptiveBlock, OrderChangesDisabledBuffersAndReinitialisationFollowTheModel) {
  using Block = TypeParam;
  auto rig = std::make_unique<LmsRig<Block>>();
  LmsReference ref(LmsRig<Block>::kNotch);
  const std::vector<int> s = toneInNoise(3000, 700, 500, 8 * kFrames);
  auto chunk = [&](int i) {
    return std::vector<int>(s.begin() + i * kFrames, s.begin() + (i + 1) * kFrames);
  };

  rig->order = Constant::ofInt(30);
  rig->delay = Constant::ofInt(3);
  rig->setMu(0.3);
  rig->block.init();
  ref.init(kFrames, 3, 30);
  EXPECT_EQ(rig->processBlock(chunk(0)), ref.process(chunk(0), 30, 0.3));

  rig->delay = Constant::ofInt(7);  // no effect until the next initialisation
  rig->setOrder(10);
  EXPECT_EQ(rig->processBlock(chunk(1)), ref.process(chunk(1), 10, 0.3));

  rig->enable = Constant::ofInt(0);
  EXPECT_EQ(rig->processBlock(chunk(5)), chunk(5));
  rig->enable = Constant::ofInt(1);

  rig->setOrder(30);
  EXPECT_EQ(rig->processBlock(chunk(2)), ref.process(chunk(2), 30, 0.3));

  rig->setOrder(12);
  rig->block.init();
  ref.init(kFrames, 7, 12);
  rig->setOrder(40);
  EXPECT_EQ(rig->processBlock(chunk(3)), ref.process(chunk(3), 40, 0.3));
  EXPECT_EQ(rig->processBlock(chunk(4)), ref.process(chunk(4), 40, 0.3));
  EXPECT_EQ(rig->done.count, 6);
}

TEST(LmsNotch, SteadySineFallsToZeroWithinTheFirst256Frames) {
  auto rig = std::make_unique<LmsRig<LmsNotch>>();
  rig->block.init();
  const std::vector<int> in = toneInNoise(10000, 1000, 0, 4 * kFrames);
  const std::vector<int> out = rig->processSignal(in);
  for (int f = 256; f < static_cast<int>(out.size()); ++f) ASSERT_EQ(out[f], 0) << "frame " << f;
}

TEST(LmsNoiseReduction, SteadySineKeepsItsLevelWithinTwoPercentFromFrame512) {
  auto rig = std::make_unique<LmsRig<LmsNoiseReduction>>();
  rig->block.init();
  const std::vector<int> in = toneInNoise(10000, 1000, 0, 4 * kFrames);
  const std::vector<int> out = rig->processSignal(in);
  for (int first = 512; first + 256 <= static_cast<int>(out.size()); first += 256) {
    SCOPED_TRACE(first);
    EXPECT_NEAR(rms(out, first, 256), rms(in, first, 256), 0.02 * rms(in, first, 256));
  }
}

TEST(LmsBlocks, WhiteNoiseIsRemovedByTheNoiseReductionAndPassedByTheNotch) {
  const std::vector<int> in = toneInNoise(0, 0, 3000, 12 * kFrames);
  const int first = kFrames, count = 11 * kFrames;
  auto nr = std::make_unique<LmsRig<LmsNoiseReduction>>();
  nr->block.init();
  // "Well under a fifth": a quarter below that.
  EXPECT_LT(rms(nr->processSignal(in), first, count), 0.15 * rms(in, first, count));
  auto notch = std::make_unique<LmsRig<LmsNotch>>();
  notch->block.init();
  EXPECT_NEAR(rms(notch->processSignal(in), first, count), rms(in, first, count),
              0.05 * rms(in, first, count));
}

TYPED_TEST(AdaptiveBlock, SilenceStaysSilentAndDisabledLeavesTheChannel) {
  using Block = TypeParam;
  {
    SCOPED_TRACE("digital silence stays silent");
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->block.init();
    const std::vector<int> zeros(2 * kFrames, 0);
    EXPECT_EQ(rig->processSignal(zeros), zeros);
  }
  for (int enable : {0, -3}) {
    SCOPED_TRACE(testing::Message() << "enable " << enable);
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->block.init();
    rig->enable = Constant::ofInt(enable);
    std::vector<int> in = toneInNoise(10000, 1000, 100, kFrames);
    in[5] = 40000;  // even a value outside the clamp range is left alone
    EXPECT_EQ(rig->processBlock(in), in);
    EXPECT_EQ(rig->done.count, 1);
  }
}

// Orders and delays the 401-entry tables cannot hold: an order below 1
// leaves the channel as it is; a delay is kept within 0..400 and the order
// cut to 401 - delay. (Run under AddressSanitizer this also shows that
// nothing is read or written outside the tables.)
TYPED_TEST(AdaptiveBlock, OrdersAndDelaysOutsideTheTablesStayInsideThem) {
  using Block = TypeParam;
  struct Row {
    int order, delay;
    int fitOrder, fitDelay;  // 0: no predictor
  };
  const std::vector<Row> rows = {
      {0, 1, 0, 0}, {-5, 1, 0, 0}, {1000, 20, 381, 20}, {400, 1, 400, 1}, {5, 500, 1, 400}, {3, -4, 3, 0},
  };
  const std::vector<int> in = toneInNoise(2000, 900, 200, 2 * kFrames);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "order " << r.order << ", delay " << r.delay);
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->setOrder(r.order);
    rig->delay = Constant::ofInt(r.delay);
    rig->setMu(0.05);
    rig->block.init();
    const std::vector<int> out = rig->processSignal(in);
    if (r.fitOrder == 0) {
      EXPECT_EQ(out, in);
    } else {
      LmsReference ref(LmsRig<Block>::kNotch);
      ref.init(kFrames, r.fitDelay, r.fitOrder);
      EXPECT_EQ(out, referenceSignal(ref, in, r.fitOrder, 0.05));
    }
  }
}

// Initialisation runs on the user-interface thread while the streaming
// thread processes. After the last initialisation has been adopted the
// block behaves exactly like a freshly initialised one.
TYPED_TEST(AdaptiveBlock, InitialisationFromAnotherThreadIsAdoptedCleanly) {
  using Block = TypeParam;
  auto rig = std::make_unique<LmsRig<Block>>();
  rig->setOrder(20);
  rig->block.init();
  const std::vector<int> in = toneInNoise(5000, 1300, 500, kFrames);
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    while (!stop.load()) rig->block.init();
  });
  for (int i = 0; i < 200; ++i) {
    for (int v : rig->processBlock(in)) ASSERT_LE(std::abs(v), 32767);
  }
  stop = true;
  ui.join();

  rig->block.init();
  LmsReference ref(LmsRig<Block>::kNotch);
  ref.init(kFrames, 1, 20);
  // The noise reduction clears with the order it last used, 20 here too.
  EXPECT_EQ(rig->processBlock(in), ref.process(in, 20, 0.5));
}
