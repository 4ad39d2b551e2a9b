// The dark road's channel loads and stores at every width give what the
// four-frame loops give (themselves checked against closed forms), bit for
// bit: every length (the last sixteen frames masked), both channels, gains
// that reach the clamps, and values outside every range at the write-back.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/SampleBuffer.h"
#include "dsp/DarkRoadLanes.h"
#include "support/BitExact.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lengths sit on both sides of multiples of 8 and 16, so the wide loop bodies and their tails each
// run. 0 covers an empty channel, and 2048 a full buffer.
const std::vector<std::int32_t> kLengths{0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 2047, 2048};
// With with false, the gainless load or store is the reference. Otherwise value is passed as the
// gain.
struct Gain {
  bool with;
  double value;
};
// None, unity, the clamps, negative, NaN.
const std::vector<Gain> kGains{{false, 0.0},
                               {true, 1.0},
                               {true, 2.5},
                               {true, 0.7},
                               {true, 1e10},
                               {true, -3.0},
                               {true, std::numeric_limits<double>::quiet_NaN()}};

// Builds a deterministic interleaved buffer of 2*2048 + 40 samples, so some slots lie past every
// tested length. About one sample in four is an edge value (the int32 limits, the 16-bit limits,
// or 16777217, which float cannot hold exactly); the rest are uniform in -32767..32765.
std::vector<std::int32_t> frames(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::int32_t extremes[] = {0,
                                   1,
                                   -1,
                                   32767,
                                   -32768,
                                   16777217,
                                   std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()};
  std::vector<std::int32_t> v(2 * 2048 + 40);
  for (auto& s : v)
    s = rng() % 4 == 0 ? extremes[rng() % 8] : static_cast<std::int32_t>(rng() % 65535) - 32767;
  return v;
}

// The ordinary values run from -53000 to about 54374 (2^32 / 4e4 - 53000), so they fall on both
// sides of the ±32767 clamp. About one in four is an edge value: a NaN of either sign, an
// infinity, a value beyond int32, a half step, -0 or a denormal.
std::vector<float> work(std::int32_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const float extremes[] = {kNaN, -kNaN, kInf,     -kInf,     2147483648.0f, -2147483648.0f,
                            3e9f, -3e9f, 32767.5f, -32768.0f, -0.0f,         1e-40f};
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v)
    x = rng() % 4 == 0 ? extremes[rng() % 12]
                       : static_cast<float>(static_cast<double>(rng()) / 4e4 - 53000.0);
  return v;
}

}  // namespace

// For each width, length, channel and gain, a freshly seeded buffer is loaded by the four-frame
// loop into want and by the road into got. The two must match bit for bit.
TEST(DarkRoadLanes, LoadsEqualTheFourFrameLoopsAtEveryWidth) {
  std::uint32_t seed = 3;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (const std::int32_t n : kLengths) {
      for (const std::int32_t offset : {0, 1}) {
        for (const Gain& gain : kGains) {
          SampleBuffer buf;
          const auto input = frames(seed++);
          std::copy(input.begin(), input.end(), buf.data());
          const SampleAccess s(buf.handle());
          // got carries 16 extra slots preset to -7. They must survive, which shows the road
          // writes only n floats even when its last lanes are masked.
          std::vector<float> want(static_cast<std::size_t>(n)), got(want.size() + 16, -7.0f);
          if (gain.with) {
            loadChannelAfterGain(s, offset, want, gain.value);
          } else {
            loadChannel(s, offset, want);
          }
          loadRoadChannel(width, s, offset, std::span(got).first(want.size()), gain.with, gain.value);
          ASSERT_EQ(firstDifference(want, std::vector(got.begin(), got.begin() + n)), -1)
              << simdWidthName(width) << " " << n << " frames, offset " << offset << ", gain " << gain.value;
          for (std::size_t f = want.size(); f < got.size(); ++f)
            ASSERT_EQ(got[f], -7.0f) << "past the frames";
        }
      }
    }
  }
}

// Both buffers start from the same seeded contents, and every index is compared afterwards. That
// covers the stored channel, the other channel and the slots past n frames.
TEST(DarkRoadLanes, StoresEqualTheFourFrameLoopsAndTouchOnlyTheirFrames) {
  std::uint32_t seed = 5;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (const std::int32_t n : kLengths) {
      for (const std::int32_t offset : {0, 1}) {
        for (const SampleWriteBack rule : {SampleWriteBack::Limited, SampleWriteBack::Plain}) {
          for (const Gain& gain : kGains) {
            SampleBuffer want, got;
            const auto before = frames(seed++);
            std::copy(before.begin(), before.end(), want.data());
            std::copy(before.begin(), before.end(), got.data());
            const std::vector<float> values = work(n, seed++);
            if (gain.with) {
              storeChannelBeforeGain(SampleAccess(want.handle()), offset, values, rule, gain.value);
            } else {
              storeChannel(SampleAccess(want.handle()), offset, values, rule);
            }
            storeRoadChannel(width, SampleAccess(got.handle()), offset, values, rule, gain.with, gain.value);
            for (std::size_t i = 0; i < before.size(); ++i)
              ASSERT_EQ(got[i], want[i]) << simdWidthName(width) << " " << n << " frames, offset " << offset
                                         << ", gain " << gain.value << ", index " << i;
          }
        }
      }
    }
  }
}
