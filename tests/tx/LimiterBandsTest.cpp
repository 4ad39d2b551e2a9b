#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/Numeric.h"
#include "dsp/Butterworth.h"
#include "support/BitExact.h"
#include "tx/LimiterBands.h"
#include "tx/SevenBandLimiter.h"

using namespace orv;
using namespace orv::test;

namespace {

// Each band's two filters as plain section tables.
struct BandFilters {
  std::array<ButterworthSection, kLimiterBandSections> highPass, lowPass;
};
using Bands = std::array<BandFilters, kLimiterBandCount>;

Bands designedBands(std::int32_t sampleRateHz) {
  Bands b;
  for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
    const ButterworthDesign hp =
        designButterworth(FilterKind::HighPass, kLimiterBandEdges[k].lowHz, 10, sampleRateHz);
    const ButterworthDesign lp =
        designButterworth(FilterKind::LowPass, kLimiterBandEdges[k].highHz, 10, sampleRateHz);
    std::copy_n(hp.section.begin(), kLimiterBandSections, b[k].highPass.begin());
    std::copy_n(lp.section.begin(), kLimiterBandSections, b[k].lowPass.begin());
  }
  return b;
}

// Coefficients of every size and sign: most bands blow up to infinities and
// NaNs within a few frames, which the write-backs and the sum must then
// treat exactly as the blocks do.
Bands wildBands(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  auto wild = [&] { return std::ldexp(mantissa(rng), exponent(rng)); };
  Bands b;
  for (BandFilters& f : b) {
    for (auto* table : {&f.highPass, &f.lowPass})
      for (ButterworthSection& s : *table) s = ButterworthSection{0.0, wild(), wild(), wild(), wild()};
  }
  return b;
}

LimiterBandsDesign kernelDesign(const Bands& b) {
  LimiterBandsDesign d;
  for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
    for (std::size_t s = 0; s < kLimiterBandSections; ++s) {
      d.band[k][s] = butterworthLane(FilterKind::HighPass, b[k].highPass[s]);
      d.band[k][kLimiterBandSections + s] = butterworthLane(FilterKind::LowPass, b[k].lowPass[s]);
    }
  }
  return d;
}

// The reference: the bands one after another, each through the plain
// section loops and the integer steps between the blocks.
void bandByBand(const Bands& b, LimiterBandsState& st, const std::vector<float>& driven, std::int32_t limit,
                std::vector<std::int32_t>& sum, std::vector<std::int32_t>& last) {
  std::vector<float> work;
  for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
    const std::span<BiquadState> state(st.band[k]);
    work = driven;
    runButterworthSections(FilterKind::HighPass, b[k].highPass, state.first(kLimiterBandSections), work);
    for (float& w : work) {
      std::int32_t v = truncToInt(w);
      if (v > limit) v = limit;
      if (v < -limit) v = -limit;
      w = static_cast<float>(v);
    }
    runButterworthSections(FilterKind::LowPass, b[k].lowPass, state.last(kLimiterBandSections), work);
    for (std::size_t f = 0; f < work.size(); ++f) {
      const std::int32_t o = truncToInt(work[f]);
      sum[f] =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{sum[f]} + o, INT32_MIN, INT32_MAX));
      if (k + 1 == kLimiterBandCount) last[f] = o;
    }
  }
}

// A start state with a special value now and then.
LimiterBandsState startState(bool specials, std::uint32_t seed) {
  LimiterBandsState st;
  if (!specials) return st;
  const std::vector<float> v =
      bitExactInput(InputKind::Specials, kLimiterBandCount * kLimiterBandStages * 4, seed);
  std::size_t i = 0;
  for (auto& band : st.band)
    for (BiquadState& s : band) {
      s = BiquadState{v[i], v[i + 1], v[i + 2], v[i + 3]};
      i += 4;
    }
  return st;
}

bool sameState(const LimiterBandsState& a, const LimiterBandsState& b) {
  for (std::size_t k = 0; k < kLimiterBandCount; ++k)
    for (std::size_t s = 0; s < kLimiterBandStages; ++s) {
      const BiquadState &x = a.band[k][s], &y = b.band[k][s];
      if (!sameBits(x.x1, y.x1) || !sameBits(x.x2, y.x2) || !sameBits(x.y1, y.y1) || !sameBits(x.y2, y.y2))
        return false;
    }
  return true;
}

}  // namespace

// The kernel at every width the machine offers against the bands run one
// by one, with the state carried across calls of 0..2048 frames: designed
// filters at several sample rates and wild ones, every kind of input, clip
// limits from none to beyond the int32 range, sums that start non-zero and
// saturate.
TEST(LimiterBands, OneKernelEqualsTheBandsOneByOneBitForBit) {
  struct Row {
    const char* what;
    Bands bands;
    std::int32_t limit;
    bool specialState;
  };
  const std::vector<Row> rows = {
      {"24 kHz, smallest clip level", designedBands(24000), 6, false},
      {"24 kHz, largest clip level", designedBands(24000), 6553, false},
      {"8 kHz, no clipping at all", designedBands(8000), INT32_MAX, false},
      {"48 kHz, clip level 0", designedBands(48000), 0, false},
      {"24 kHz, negative limit, special state", designedBands(24000), -40, true},
      {"wild coefficients", wildBands(3), 1000, false},
      {"wild coefficients, special state", wildBands(4), INT32_MAX, true},
  };
  std::uint32_t seed = 100;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (const Row& row : rows) {
      const LimiterBandsDesign design = kernelDesign(row.bands);
      for (const InputKind kind : kInputKinds) {
        SCOPED_TRACE(std::string(simdWidthName(width)) + ", " + row.what + ", " + inputKindName(kind));
        LimiterBandsState plainState = startState(row.specialState, seed), fastState = plainState;
        for (const std::size_t n : callLengths()) {
          const std::vector<float> driven = bitExactInput(kind, n, seed++);
          // Sums as the accumulator may hold them: 0, or in calls of odd
          // length some huge ones.
          std::vector<std::int32_t> plainSum(n), plainLast(n, -7);
          for (std::size_t f = 0; f < n; ++f)
            plainSum[f] = n % 2 == 1 && f % 5 == 0 ? INT32_MAX - static_cast<std::int32_t>(f) : 0;
          std::vector<std::int32_t> fastSum = plainSum, fastLast = plainLast;
          bandByBand(row.bands, plainState, driven, row.limit, plainSum, plainLast);
          runLimiterBands(width, design, fastState, driven, row.limit, fastSum, fastLast);
          ASSERT_EQ(plainSum, fastSum) << "call of " << n;
          ASSERT_EQ(plainLast, fastLast) << "call of " << n;
          ASSERT_TRUE(sameState(plainState, fastState)) << "call of " << n;
        }
      }
    }
  }
}
