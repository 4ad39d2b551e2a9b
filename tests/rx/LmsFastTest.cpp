#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
