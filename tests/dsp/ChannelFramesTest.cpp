/*
 * Tests moving one channel of an interleaved stereo int32 buffer to and from a float work vector,
 * where frame f of a channel sits at index 2*f + offset. loadChannel turns each sample into a
 * float, and storeChannel writes floats back under one of two rules: Limited clamps to ±32767, and
 * Plain truncates and saturates at the int32 limits. Each test also checks that the other channel
 * is left as it was, and that frames past the handle's length read as 0 and are never written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/SampleBuffer.h"
#include "dsp/ChannelFrames.h"

using namespace orv;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// One write-back row: a float and what each rule must store for it. The rows show truncation
// toward zero, -32768 becoming -32767 only when limited, Plain saturating at the int32 limits and
// infinities, and NaN storing -32767 when limited but 0 when plain.
struct WriteBackCase {
  float value;
  std::int32_t limited;
  std::int32_t plain;
};

// More than four rows so the four-at-a-time path and the tail both run.
const std::vector<WriteBackCase> kWriteBacks{
    {0.0f, 0, 0},
    {-0.0f, 0, 0},
    {12.9f, 12, 12},
    {-12.9f, -12, -12},
    {32767.0f, 32767, 32767},
    {32767.5f, 32767, 32767},
    {-32767.5f, -32767, -32767},
    {-32768.0f, -32767, -32768},
    {40000.75f, 32767, 40000},
    {2147483648.0f, 32767, kMax},
    {-2147483648.0f, -32767, kMin},
    {3e9f, 32767, kMax},
    {-3e9f, -32767, kMin},
    {kInf, 32767, kMax},
    {-kInf, -32767, kMin},
    {kNaN, -32767, 0},
    {-kNaN, -32767, 0},
    {1e-40f, 0, 0},
};

TEST(ChannelFrames, WriteBackClampsOrSaturatesAndTouchesOnlyItsChannel) {
  for (const SampleWriteBack rule : {SampleWriteBack::Limited, SampleWriteBack::Plain}) {
    for (std::int32_t offset : {0, 1}) {
      SampleBuffer buf;
      // Every slot starts at a distinct value, so any write to the other channel shows up as a
      // changed value at index 2*f + 1 - offset.
      for (std::int32_t i = 0; i < 100; ++i) buf[i] = 1000 + i;
      std::vector<float> work;
      for (const auto& c : kWriteBacks) work.push_back(c.value);
      storeChannel(SampleAccess(buf.handle()), offset, work, rule);
      for (std::size_t f = 0; f < kWriteBacks.size(); ++f) {
        const auto& c = kWriteBacks[f];
        const std::int32_t want = rule == SampleWriteBack::Limited ? c.limited : c.plain;
        EXPECT_EQ(buf[2 * f + offset], want) << "value " << c.value << " offset " << offset;
        EXPECT_EQ(buf[2 * f + 1 - offset], 1000 + static_cast<std::int32_t>(2 * f + 1 - offset));
      }
    }
  }
}

TEST(ChannelFrames, LoadRoundsToFloatAndReadsOnlyItsChannel) {
  SampleBuffer buf;
  // 16777217 and -16777219 lie beyond float's 24-bit mantissa, so they round to the nearest
  // representable values 16777216 and -16777220, and kMax rounds up to 2147483648.0f.
  const std::vector<std::int32_t> left{0, -32768, 32767, 16777217, -16777219, kMax, kMin};
  for (std::size_t f = 0; f < left.size(); ++f) {
    buf[2 * f] = left[f];
    buf[2 * f + 1] = 5;
  }
  std::vector<float> work(left.size());
  loadChannel(SampleAccess(buf.handle()), 0, work);
  const std::vector<float> want{0.0f,         -32768.0f,     32767.0f,      16777216.0f,
                                -16777220.0f, 2147483648.0f, -2147483648.0f};
  EXPECT_EQ(work, want);
}

// Frames that reach past the array: whatever lies inside is moved as usual,
// the rest reads 0 and is written nowhere.
TEST(ChannelFrames, FramesPastTheArrayReadZeroAndAreNotWritten) {
  std::vector<std::int32_t> storage(7, 9);
  // With offset 1 the load reads indices 1, 3 and 5 (all 9), and frames 3 and 4 come back as 0.
  // The store at offset 0 writes 4.5 truncated to 4 at indices 0, 2 and 4, and the guard at
  // storage[6] stays 9.
  Int32ArrayHandle small(storage.data(), 6);  // frames 0..2 fit; storage[6] is a guard
  std::vector<float> work(5, -1.0f);
  loadChannel(SampleAccess(small), 1, work);
  EXPECT_EQ(work, (std::vector<float>{9.0f, 9.0f, 9.0f, 0.0f, 0.0f}));
  storeChannel(SampleAccess(small), 0, std::vector<float>(5, 4.5f), SampleWriteBack::Plain);
  EXPECT_EQ(storage, (std::vector<std::int32_t>{4, 9, 4, 9, 4, 9, 9}));
}

}  // namespace
