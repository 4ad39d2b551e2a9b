#include <gtest/gtest.h>

#include <vector>

#include "rx/NoiseBlanker.h"
#include "rx/SegmentRig.h"

using namespace orv;
using namespace orv::test;

namespace {

struct BlankerRig : SegmentRig<NoiseBlanker> {
  Constant threshold = Constant::ofInt(10);
  BlankerRig() { block.threshold = threshold.var(); }
};

// 2048 frames of +-100 in alternation.
std::vector<int> quietBed() {
  std::vector<int> s(2048);
  for (int f = 0; f < 2048; ++f) s[f] = f % 2 ? -100 : 100;
  return s;
}

}  // namespace

TEST(NoiseBlanker, CutsAnImpulseBackToKTimesTheSegmentMeanAndKeepsItsSign) {
  // Segment 3 holds 255 samples of +-100 and one impulse: mean =
  // (255 * 100 + 20000) / 256 = 177.734375, so with k = 10 the impulse is
  // cut to 1777.34375 and written as 1777. The +-100 samples stay.
  for (int impulse : {20000, -20000}) {
    SCOPED_TRACE(impulse);
    auto rig = std::make_unique<BlankerRig>();
    std::vector<int> in = quietBed();
    in[3 * 256 + 77] = impulse;
    std::vector<int> expected = quietBed();
    expected[3 * 256 + 77] = impulse > 0 ? 1777 : -1777;
    EXPECT_EQ(rig->run(in), expected);
    EXPECT_TRUE(rig->otherChannelUntouched(2048));
    EXPECT_EQ(rig->done.count, 1);
  }
}

TEST(NoiseBlanker, NeverChangesASegmentOfEqualMagnitudes) {
  const std::vector<std::vector<int>> patterns = {{500}, {500, -500}, {-32767}, {1, -1, -1, 1}, {0}};
  for (int k : {1, 2, 10, 100}) {
    for (const std::vector<int>& p : patterns) {
      SCOPED_TRACE(testing::Message() << "k " << k << ", pattern starting " << p[0]);
      auto rig = std::make_unique<BlankerRig>();
      rig->threshold = Constant::ofInt(k);
      std::vector<int> in(2048);
      for (int f = 0; f < 2048; ++f) in[f] = p[f % p.size()];
      EXPECT_EQ(rig->run(in), in);
    }
  }
}

TEST(NoiseBlanker, ClampsOnWriteBack) {
  // Far below k times their mean, so not blanked, but outside the 16-bit range.
  auto rig = std::make_unique<BlankerRig>();
  rig->threshold = Constant::ofInt(100);
  std::vector<int> in(2048);
  for (int f = 0; f < 2048; ++f) in[f] = f % 2 ? -40000 : 40000;
  const std::vector<int> out = rig->run(in);
  for (int f = 0; f < 2048; ++f) ASSERT_EQ(out[f], f % 2 ? -32767 : 32767);
}

TEST(NoiseBlanker, RemainderFramesAreNotBlanked) {
  // 2051 frames in 8 segments of 256: the last 3 frames belong to no segment.
  auto rig = std::make_unique<BlankerRig>();
  rig->frames = Constant::ofInt(2051);
  std::vector<int> in = quietBed();
  in.insert(in.end(), {100, 20000, -100});
  EXPECT_EQ(rig->run(in), in);
}

TEST(NoiseBlanker, LastFrameOfTheRightChannelIsBlankedLikeAnyOther) {
  auto rig = std::make_unique<BlankerRig>();
  rig->channel = Constant::ofInt(1);
  std::vector<int> in = quietBed();
  in.back() = 20000;
  std::vector<int> expected = quietBed();
  expected.back() = 1777;
  EXPECT_EQ(rig->run(in), expected);
  EXPECT_TRUE(rig->otherChannelUntouched(2048));
}

// A switch other than exactly 1, or no segment to work on: the channel is not touched at all, not even
// clamped, and done fires.
TEST(NoiseBlanker, LeavesTheBufferUntouchedWhenDisabledOrWithoutSegments) {
  struct Row {
    const char* what;
    int enable, frames, segments;
  };
  const std::vector<Row> rows = {
      {"enable 2", 2, 2048, 8},
      {"enable -1", -1, 2048, 8},
      {"segments 0", 1, 2048, 0},
      {"segments -8", 1, 2048, -8},
      {"fewer frames than segments", 1, 5, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto rig = std::make_unique<BlankerRig>();
    rig->enable = Constant::ofInt(r.enable);
    rig->frames = Constant::ofInt(r.frames);
    rig->segments = Constant::ofInt(r.segments);
    std::vector<int> in = quietBed();
    in[10] = 20000;
    in[2] = 40000;
    EXPECT_EQ(rig->run(in), in);
    EXPECT_EQ(rig->done.count, 1);
  }
}
