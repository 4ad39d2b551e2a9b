#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/Numeric.h"
#include "rx/LmsPredictor.h"
#include "support/BitExact.h"

using namespace orv;
using namespace orv::test;

namespace {

struct TapsCase {
  std::int32_t order, delay;
  double mu;
};

// Orders and delays the windows allow (1..50, 1..20), the edges of the
// tables, and step sizes from gentle to ones that trip the step guard and
// the restart after a non-finite value.
const std::vector<TapsCase> kTaps{{1, 0, 0.05},  {1, 1, 1.0},   {7, 3, 0.5},   {50, 20, 1.0},
                                  {50, 1, 0.05}, {13, 20, 1e9}, {401, 0, 1.0}, {3, 398, 1.0}};

bool sameTables(const LmsPredictor& a, const LmsPredictor& b) {
  return firstDifference(a.history(), b.history()) == -1 && firstDifference(a.weights(), b.weights()) == -1;
}

// Runs the same calls through a plain and a fast predictor (or pair).
struct Twin {
  LmsFlavour flavour;
  std::unique_ptr<LmsPredictor> plain = std::make_unique<LmsPredictor>(flavour);
  std::unique_ptr<LmsPredictor> fast = std::make_unique<LmsPredictor>(flavour);
};

// The sliding history and the wide weight update are the plain kernel bit
// for bit, for both flavours, every width, every input kind, with state
// carried across calls of 0..2048 frames and the order changing between
// calls (history entries beyond the order in use keep what they held).
TEST(LmsFast, EqualsThePlainKernelBitForBit) {
  std::uint32_t seed = 3;
  for (const SimdWidth width : offeredSimdWidths()) {
    setActiveSimdWidth(width);
    for (const LmsFlavour flavour : {LmsFlavour::Notch, LmsFlavour::NoiseReduction}) {
      for (const InputKind kind : kInputKinds) {
        Twin t{flavour};
        for (std::size_t i = 0; i < kTaps.size(); ++i) {
          for (const std::size_t n : callLengths()) {
            const TapsCase& c = kTaps[(i + n) % kTaps.size()];
            const LmsPredictor::Taps taps = LmsPredictor::fitTaps(c.order, c.delay);
            std::vector<float> plain = bitExactInput(kind, n, seed++);
            std::vector<float> fast = plain;
            t.plain->runPlain(plain, taps, c.mu);
            t.fast->runFast(fast, taps, c.mu);
            ASSERT_EQ(firstDifference(plain, fast), -1)
                << simdWidthName(width) << " order " << c.order << " delay " << c.delay << " mu " << c.mu
                << ", " << inputKindName(kind) << ", call of " << n;
            ASSERT_TRUE(sameTables(*t.plain, *t.fast)) << simdWidthName(width) << " order " << c.order;
          }
        }
      }
    }
  }
  useMeasuredSimdWidths();
}

// The notch and the noise reduction interleaved frame by frame give what the
// notch, its write-back to the buffer and the noise reduction give in turn.
TEST(LmsFast, PairEqualsNotchWriteBackAndNoiseReductionInTurn) {
  std::uint32_t seed = 11;
  for (const SimdWidth width : offeredSimdWidths()) {
    setActiveSimdWidth(width);
    for (const InputKind kind : kInputKinds) {
      Twin notch{LmsFlavour::Notch}, nr{LmsFlavour::NoiseReduction};
      for (std::size_t i = 0; i < kTaps.size(); ++i) {
        for (const std::size_t n : callLengths()) {
          const TapsCase& a = kTaps[(i + n) % kTaps.size()];
          const TapsCase& b = kTaps[(i + 3 * n + 1) % kTaps.size()];
          const auto ta = LmsPredictor::fitTaps(a.order, a.delay);
          const auto tb = LmsPredictor::fitTaps(b.order, b.delay);
          std::vector<float> plain = bitExactInput(kind, n, seed++);
          std::vector<float> fast = plain;
          notch.plain->runPlain(plain, ta, a.mu);
          for (float& v : plain) v = static_cast<float>(truncToInt(clampSampleReal(v)));
          nr.plain->runPlain(plain, tb, b.mu);
          LmsPredictor::runPair(*notch.fast, ta, a.mu, *nr.fast, tb, b.mu, fast);
          ASSERT_EQ(firstDifference(plain, fast), -1)
              << simdWidthName(width) << " notch " << a.order << "/" << a.delay << " nr " << b.order << "/"
              << b.delay << ", " << inputKindName(kind) << ", call of " << n;
          ASSERT_TRUE(sameTables(*notch.plain, *notch.fast));
          ASSERT_TRUE(sameTables(*nr.plain, *nr.fast));
        }
      }
    }
  }
  useMeasuredSimdWidths();
}

// The predictor's sum: each tap's exact product added to the previous sum
// in double, then rounded to float32 (rounded twice).
float roundedTwiceSum(const std::vector<float>& h, const std::vector<float>& w) {
  float y = static_cast<float>(static_cast<double>(h[0]) * w[0]);
  for (std::size_t k = 1; k < h.size(); ++k) y = static_cast<float>(static_cast<double>(h[k]) * w[k] + y);
  return y;
}

// The same sum rounded once per tap, as a fused multiply-add does.
float roundedOnceSum(const std::vector<float>& h, const std::vector<float>& w) {
  float y = h[0] * w[0];
  for (std::size_t k = 1; k < h.size(); ++k) y = std::fma(h[k], w[k], y);
  return y;
}

// History and weights whose sum meets rounding twice at tap `at` (none if
// at < 0; otherwise at >= 1), over `order` taps. The sum is 1 + 2^-23 before
// that tap, whose product 2^-24 - 2^-54 takes the exact sum just below the
// float32 midpoint 1 + 2^-23 + 2^-24. Rounded once, that is 1 + 2^-23; the
// double nearest to it is the midpoint itself, which rounds to even,
// 1 + 2^-22. The other taps are zeros after `at` and ordinary samples and
// small weights elsewhere.
struct SumInputs {
  std::vector<float> h, w;
};
SumInputs sumInputs(std::int32_t order, std::int32_t at, std::uint32_t seed) {
  SumInputs in{std::vector<float>(order), std::vector<float>(order)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_real_distribution<float> weight(-1e-3f, 1e-3f);
  for (std::int32_t k = 0; k < order; ++k) {
    in.h[k] = static_cast<float>(sample(rng));
    in.w[k] = weight(rng);
  }
  if (at < 0) return in;
  for (std::int32_t k = 0; k < order; ++k) in.h[k] = in.w[k] = 0.0f;
  in.h[0] = 1.0f + std::ldexp(1.0f, -23);
  in.w[0] = 1.0f;
  in.h[at] = 1.0f + std::ldexp(1.0f, -15);
  in.w[at] = std::ldexp(1.0f - std::ldexp(1.0f, -15), -24);
  return in;
}

bool hasFusedSums(SimdWidth w) {
  __builtin_cpu_init();
  return w != SimdWidth::Sse2 && __builtin_cpu_supports("fma");
}

// Where rounding twice and rounding once part, the fast sums must notice and
// give the predictor's sum: at the first tap after the product, at the start
// and end of a group of eight, in the last tap of an odd order, in either or
// both of the pair's sums.
TEST(LmsFast, SumsWhereRoundingTwiceDiffersFromOnceEqualThePlainSum) {
  struct Case {
    std::int32_t orderA, atA, orderB, atB;
  };
  const Case cases[] = {{2, 1, 50, -1}, {50, -1, 9, 8}, {50, 7, 50, 49},  {401, 400, 3, -1}, {17, 16, 1, -1},
                        {8, 7, 16, 8},  {5, 4, 5, 2},   {50, -1, 50, -1}, {24, 23, 401, 200}};
  std::uint32_t seed = 5;
  for (const SimdWidth width : offeredSimdWidths()) {
    setActiveSimdWidth(width);
    for (const Case& c : cases) {
      const SumInputs a = sumInputs(c.orderA, c.atA, seed++), b = sumInputs(c.orderB, c.atB, seed++);
      if (c.atA >= 0) {
        ASSERT_NE(roundedTwiceSum(a.h, a.w), roundedOnceSum(a.h, a.w)) << "the inputs do not bite";
      }
      if (c.atB >= 0) {
        ASSERT_NE(roundedTwiceSum(b.h, b.w), roundedOnceSum(b.h, b.w)) << "the inputs do not bite";
      }
      float ya = 0.0f, yb = 0.0f;
      const int recomputed = LmsPredictor::predictTwo(a.h.data(), a.w.data(), c.orderA, b.h.data(),
                                                      b.w.data(), c.orderB, ya, yb);
      const std::string where = std::string(simdWidthName(width)) + " orders " + std::to_string(c.orderA) +
                                "/" + std::to_string(c.orderB);
      EXPECT_TRUE(sameBits(ya, roundedTwiceSum(a.h, a.w))) << where;
      EXPECT_TRUE(sameBits(yb, roundedTwiceSum(b.h, b.w))) << where;
      const int bites = (c.atA >= 0 ? 1 : 0) + (c.atB >= 0 ? 1 : 0);
      EXPECT_EQ(recomputed, hasFusedSums(width) ? bites : 0) << where;
    }
  }
  useMeasuredSimdWidths();
}

}  // namespace
