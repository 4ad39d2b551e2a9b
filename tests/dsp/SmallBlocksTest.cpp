/*
 * Tests small sample blocks: a gain, a clip, a route switch and a channel copy, with their pins
 * wired to Constants as the chains wire them. Each block test writes 4 frames per channel and
 * calls process once. It checks that only the selected channel changed, that the other is bit for
 * bit the same, and that done fired, in some tests carrying the gain or level used. The last test
 * compares the whole-channel gain kernel with the one-sample kernel over extreme gains and
 * samples.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "dsp/SmallBlocks.h"
#include "support/Rig.h"

using namespace orv;
using namespace orv::test;

namespace {

// Pins wired to constants, as the chains wire them.
struct Fixture : Rig {
  Constant frames = Constant::ofInt(4);
  Constant channel = Constant::ofInt(0);
  Constant factor = Constant::ofReal(1.0);

  // Works with any block that has samples, frameCount and done pins.
  template <class Block>
  void wireCommon(Block& b) {
    b.samples = samples();
    b.frameCount = frames.var();
    b.done = done.link();
  }
};

}  // namespace

// Rows show truncation toward zero (3·0.5 = 1.5 → 1, -1.5 → -1, 19·0.1 = 1.9 → 1) and a symmetric
// clamp to ±32767, so -32768·1 becomes -32767. done carries the gain.
TEST(GainBlock, TruncatesTowardZeroAndClampsSymmetrically) {
  struct Row {
    int in;
    double gain;
    int out;
  };
  const std::vector<Row> rows = {
      {30000, 2.0, 32767}, {-30000, 2.0, -32767}, {-32768, 1.0, -32767}, {3, 0.5, 1},
      {-3, 0.5, -1},       {12345, 1.0, 12345},   {19, 0.1, 1},          {-19, 0.1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.in << " x " << r.gain);
    Fixture fx;
    GainBlock g;
    fx.wireCommon(g);
    g.channel = fx.channel.var();
    // factor is replaced before var() is taken, so the gain pin sees the row's value.
    fx.factor = Constant::ofReal(r.gain);
    g.gain = fx.factor.var();
    fx.set(0, {r.in, r.in, r.in, r.in});
    fx.set(1, {7, -7, 32767, -32768});
    g.process();
    EXPECT_EQ(fx.get(0, 4), (std::vector<int>{r.out, r.out, r.out, r.out}));
    EXPECT_EQ(fx.get(1, 4), (std::vector<int>{7, -7, 32767, -32768}));  // untouched, bit for bit
    EXPECT_EQ(fx.done.count, 1);
    EXPECT_DOUBLE_EQ(fx.done.last.toReal(), r.gain);
  }
}

TEST(GainBlock, AnyNonZeroChannelSelectsRight) {
  Fixture fx;
  GainBlock g;
  fx.wireCommon(g);
  Constant five = Constant::ofInt(5);
  g.channel = five.var();
  fx.factor = Constant::ofReal(2.0);
  g.gain = fx.factor.var();
  fx.set(0, {1, 2, 3, 4});
  fx.set(1, {1, 2, 3, 4});
  g.process();
  EXPECT_EQ(fx.get(0, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(fx.get(1, 4), (std::vector<int>{2, 4, 6, 8}));
  // Index 8 is frame 4's left sample, which the block must not write.
  EXPECT_EQ(fx.buf[8], 0);  // frame 4 is outside the frame count
}

TEST(ClipBlock, ClipsToItsOwnLevel) {
  struct Row {
    double limit;
    std::vector<int> in, out;
  };
  // The level is limit·32767: 0.1 gives 3276.7, so 3277 clips to 3276 while 1000 passes. done
  // carries the unrounded 3276.7. Limit 0 zeroes every sample, and limit 1 maps -32768 to -32767.
  const std::vector<Row> rows = {
      {0.1, {5000, -5000, 1000, 3277}, {3276, -3276, 1000, 3276}},
      {0.0, {5000, -5000, 1, -1}, {0, 0, 0, 0}},
      {1.0, {32767, -32767, -32768, 0}, {32767, -32767, -32767, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    Fixture fx;
    ClipBlock c;
    fx.wireCommon(c);
    Constant right = Constant::ofInt(1);
    c.channel = right.var();
    fx.factor = Constant::ofReal(r.limit);
    c.limit = fx.factor.var();
    fx.set(0, r.in);
    fx.set(1, r.in);
    c.process();
    EXPECT_EQ(fx.get(1, 4), r.out);
    EXPECT_EQ(fx.get(0, 4), r.in);
    EXPECT_DOUBLE_EQ(fx.done.last.toReal(), r.limit * 32767.0);
  }
}

// Routes 2 and -1 fire neither output.
TEST(RouteSwitch, FiresExactlyOneOutputForZeroOrOneAndNothingOtherwise) {
  for (int route : {0, 1, 2, -1}) {
    SCOPED_TRACE(route);
    int fired0 = 0, fired1 = 0;
    auto on0 = [&](TData&) { ++fired0; };
    auto on1 = [&](TData&) { ++fired1; };
    RouteSwitch s;
    Constant r = Constant::ofInt(route);
    s.route = r.var();
    s.out0 = EventLink::toCallable(on0);
    s.out1 = EventLink::toCallable(on1);
    s.select();
    EXPECT_EQ(fired0, route == 0 ? 1 : 0);
    EXPECT_EQ(fired1, route == 1 ? 1 : 0);
  }
}

TEST(ChannelCopy, CopiesByModeAndAlwaysFiresDone) {
  struct Row {
    int mode;
    std::vector<int> left, right;
  };
  // Mode 1 copies left onto right and mode 2 copies right onto left. Modes 0 and 3 leave both
  // channels as they were.
  const std::vector<Row> rows = {
      {0, {1, 2, 3, 4}, {-1, -2, -3, -4}},
      {1, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {2, {-1, -2, -3, -4}, {-1, -2, -3, -4}},
      {3, {1, 2, 3, 4}, {-1, -2, -3, -4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Fixture fx;
    ChannelCopy c;
    fx.wireCommon(c);
    Constant m = Constant::ofInt(r.mode);
    c.mode = m.var();
    fx.set(0, {1, 2, 3, 4});
    fx.set(1, {-1, -2, -3, -4});
    c.process();
    EXPECT_EQ(fx.get(0, 4), r.left);
    EXPECT_EQ(fx.get(1, 4), r.right);
    EXPECT_EQ(fx.done.count, 1);
  }
}

// The channel-at-a-time gain against the one-sample kernel: every sample
// and gain of the tables, lengths around the four-at-a-time steps, and the
// other channel untouched.
TEST(GainBlock, ChannelKernelEqualsTheSampleKernelBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  // Gains cover signed zeros, subnormals, huge values, both infinities and NaN. The samples
  // include values outside 16 bits and both int32 extremes, followed by 2048 random 16-bit values.
  const std::vector<double> gains = {
      0.7,     -0.7,   0.0,     -0.0,  1.0, 2.0,  1.0 / 3.0,
      32768.0, 1e-310, -1e-310, 1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
      0.5,     -1.5};
  std::vector<std::int32_t> samples = {
      0, 1, -1, 3, -3, 32767, -32767, -32768, 32768, 65535, 2147483647, -2147483647 - 1, 1000000, -5};
  std::mt19937 rng(8);
  for (int i = 0; i < 2048; ++i) samples.push_back(static_cast<std::int32_t>(rng() % 65536) - 32768);
  for (const double g : gains) {
    // Lengths sit on either side of multiples of four, plus the full sample set.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4},
                                std::size_t{7}, std::size_t{13}, samples.size()}) {
      // The slot after the last frame holds -99 to catch overruns, and right samples hold 100+f to
      // catch writes to the wrong channel.
      std::vector<std::int32_t> buf(2 * n + 1, 0);
      for (std::size_t f = 0; f < n; ++f) {
        buf[2 * f] = samples[f];
        buf[2 * f + 1] = 100 + static_cast<std::int32_t>(f);
      }
      buf[2 * n] = -99;  // past the last frame
      gainChannel(buf.data(), static_cast<std::int32_t>(n), g);
      for (std::size_t f = 0; f < n; ++f) {
        ASSERT_EQ(buf[2 * f], gainSample(samples[f], g)) << samples[f] << " x " << g;
        ASSERT_EQ(buf[2 * f + 1], 100 + static_cast<std::int32_t>(f));
      }
      ASSERT_EQ(buf[2 * n], -99);
    }
  }
}
