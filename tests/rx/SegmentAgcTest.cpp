#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "rx/SegmentAgc.h"
#include "rx/SegmentRig.h"

using namespace orv;
using namespace orv::test;

namespace {

// One segment of 256 frames per call unless a test says otherwise;
// L 20000, Fs 24000, recovery time 1 s.
struct AgcRig : SegmentRig<SegmentAgc> {
  Constant level = Constant::ofInt(20000);
  Constant rate = Constant::ofInt(24000);
  Constant seconds = Constant::ofReal(1.0);
  AgcRig() {
    frames = Constant::ofInt(256);
    segments = Constant::ofInt(1);
    block.targetLevel = level.var();
    block.sampleRate = rate.var();
    block.time = seconds.var();
  }
};

// 256 frames of a sine with the given peak, reached exactly at frame 16.
std::vector<int> sineSegment(double peak) {
  std::vector<int> s(256);
  for (int f = 0; f < 256; ++f)
    s[f] = static_cast<int>(std::lround(peak * std::sin(2.0 * std::numbers::pi * f / 64.0)));
  return s;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

int peakOf(const std::vector<int>& s) {
  int p = 0;
  for (int v : s) p = std::max(p, std::abs(v));
  return p;
}

// The expected output while the gain rises from g0 by `step` per sample:
// sample i is multiplied by g0 + (i + 1) * step. The block accumulates the
// gain in float32, so allow a couple of units.
void expectRamp(const std::vector<int>& in, const std::vector<int>& out, double g0, double step) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(out[i], in[i] * (g0 + (i + 1) * step), 2.0) << "frame " << i;
  }
}

}  // namespace

TEST(SegmentAgc, CutsALoudSegmentAtOnceAndRaisesTheGainGraduallyAfterIt) {
  auto rig = std::make_unique<AgcRig>();
  const std::vector<int> loud = sineSegment(25000);
  const std::vector<int> cut = rig->run(loud);
  EXPECT_EQ(peakOf(cut), 20000);
  EXPECT_EQ(rig->block.gain(), 0.8f);
  for (std::size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(cut[i], loud[i] * 0.8, 1.0);

  // Target 20000 / 1000 = 20, step 20 / 24000 per sample: after 256 samples
  // the gain is 0.8 + 256 * 20 / 24000 = 1.01333.
  const std::vector<int> soft = sineSegment(1000);
  expectRamp(soft, rig->run(soft), 0.8, 20.0 / 24000);
  EXPECT_NEAR(rig->block.gain(), 0.8 + 256 * 20.0 / 24000, 1e-5);
  EXPECT_TRUE(rig->otherChannelUntouched(256));
  EXPECT_EQ(rig->done.count, 2);
}

TEST(SegmentAgc, SteadyLevelClimbsLinearlyAndStopsExactlyAtTheTarget) {
  // +-1000 with L 20000 and 0.05 s: the gain rises by 1/60 per sample from
  // 1 and reaches 20 after 1140 samples, then stays there.
  auto rig = std::make_unique<AgcRig>();
  rig->frames = Constant::ofInt(2048);
  rig->segments = Constant::ofInt(8);
  rig->seconds = Constant::ofReal(0.05);
  std::vector<int> in(2048);
  for (int f = 0; f < 2048; ++f) in[f] = f % 2 ? -1000 : 1000;
  const std::vector<int> out = rig->run(in);
  expectRamp(std::vector<int>(in.begin(), in.begin() + 1130),
             std::vector<int>(out.begin(), out.begin() + 1130), 1.0, 1.0 / 60);
  for (int f = 1145; f < 2048; ++f) ASSERT_EQ(out[f], f % 2 ? -20000 : 20000) << "frame " << f;
  EXPECT_EQ(rig->block.gain(), 20.0f);
  EXPECT_LE(peakOf(out), 20000);

  // A segment well below L but louder than the last: its target, 4, is
  // below the running gain, so the gain falls to it at the first sample.
  const std::vector<int> louder = sineSegment(5000);
  rig->frames = Constant::ofInt(256);
  rig->segments = Constant::ofInt(1);
  const std::vector<int> scaled = rig->run(louder);
  for (int f = 0; f < 256; ++f) ASSERT_EQ(scaled[f], 4 * louder[f]);
  EXPECT_EQ(rig->block.gain(), 4.0f);
}

TEST(SegmentAgc, SilenceStaysSilentAndHoldsTheGain) {
  // Three segments in one call: loud, silent, soft. The silent one has no
  // target; it stays 0 and the soft one resumes from the gain of 0.8.
  auto rig = std::make_unique<AgcRig>();
  rig->frames = Constant::ofInt(768);
  rig->segments = Constant::ofInt(3);
  const std::vector<int> zeros(256, 0), soft = sineSegment(1000);
  const std::vector<int> out = rig->run(concat({sineSegment(25000), zeros, soft}));
  EXPECT_EQ(std::vector<int>(out.begin() + 256, out.begin() + 512), zeros);
  expectRamp(soft, std::vector<int>(out.begin() + 512, out.end()), 0.8, 20.0 / 24000);

  // A buffer of nothing but silence keeps the gain exactly.
  const float before = rig->block.gain();
  rig->frames = Constant::ofInt(256);
  rig->segments = Constant::ofInt(1);
  EXPECT_EQ(rig->run(zeros), zeros);
  EXPECT_EQ(rig->block.gain(), before);
}

TEST(SegmentAgc, GainRunsOnAcrossADisabledPeriod) {
  auto rig = std::make_unique<AgcRig>();
  rig->run(sineSegment(25000));
  rig->enable = Constant::ofInt(0);
  const std::vector<int> soft = sineSegment(1000);
  EXPECT_EQ(rig->run(soft), soft);
  EXPECT_EQ(rig->block.gain(), 0.8f);
  rig->enable = Constant::ofInt(1);
  expectRamp(soft, rig->run(soft), 0.8, 20.0 / 24000);
}

TEST(SegmentAgc, ARecoveryTimeOfZeroOrNonsenseRecoversAtOnce) {
  for (double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(t);
    auto rig = std::make_unique<AgcRig>();
    rig->seconds = Constant::ofReal(t);
    const std::vector<int> soft = sineSegment(1000);
    const std::vector<int> out = rig->run(soft);
    for (int f = 0; f < 256; ++f) ASSERT_EQ(out[f], 20 * soft[f]);
    EXPECT_EQ(rig->block.gain(), 20.0f);
  }
}

TEST(SegmentAgc, LastFrameOfTheRightChannelIsProcessedLikeAnyOther) {
  auto rig = std::make_unique<AgcRig>();
  rig->channel = Constant::ofInt(1);
  std::vector<int> in = sineSegment(1000);
  in.back() = 25000;
  EXPECT_EQ(rig->run(in).back(), 20000);
  EXPECT_TRUE(rig->otherChannelUntouched(256));
}

TEST(SegmentAgc, LeavesBufferAndGainUntouchedWhenDisabledOrWithoutSegments) {
  struct Row {
    const char* what;
    int enable, frames, segments;
  };
  const std::vector<Row> rows = {
      {"enable 0", 0, 256, 1},
      {"enable 2", 2, 256, 1},
      {"segments 0", 1, 256, 0},
      {"segments -1", 1, 256, -1},
      {"fewer frames than segments", 1, 5, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto rig = std::make_unique<AgcRig>();
    rig->enable = Constant::ofInt(r.enable);
    rig->frames = Constant::ofInt(r.frames);
    rig->segments = Constant::ofInt(r.segments);
    std::vector<int> in = sineSegment(25000);
    in[1] = 40000;
    EXPECT_EQ(rig->run(in), in);
    EXPECT_EQ(rig->block.gain(), 1.0f);
    EXPECT_EQ(rig->done.count, 1);
  }
}
