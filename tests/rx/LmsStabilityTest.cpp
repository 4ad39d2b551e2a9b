// Loud inputs at high orders: where the fixed normaliser would let the
// adaptation diverge, the blocks must stay stable, finite and never stuck.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rx/LmsReference.h"
#include "rx/LmsRig.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr int kSecond = 24000;
// Whole blocks covering two seconds; the second one is measured.
constexpr int kTwoSeconds = ((2 * kSecond + kFrames - 1) / kFrames) * kFrames;

// A 20000-peak 1 kHz tone in light noise (sigma 100, about -43 dB).
const std::vector<int>& loudTone() {
  static const std::vector<int> s = toneInNoise(20000, 1000, 100, kTwoSeconds);
  return s;
}

template <class Block>
bool weightsFinite(const Block& b) {
  for (float w : b.predictor().weights()) {
    if (!std::isfinite(w)) return false;
  }
  return true;
}

// Count of trailing samples that all equal the last one.
int trailingRun(const std::vector<int>& s) {
  int run = 1;
  while (run < static_cast<int>(s.size()) && s[s.size() - 1 - run] == s.back()) ++run;
  return run;
}

template <class Block>
class AdaptiveBlockStability : public testing::Test {};
TYPED_TEST_SUITE(AdaptiveBlockStability, LmsBlockTypes, LmsBlockName);

}  // namespace

TEST(LmsStability, TheFixedNormaliserAloneDivergesOnTheLoudTone) {
  // What the guard is for: the plain arithmetic ends in a full-scale offset.
  for (bool notch : {true, false}) {
    LmsReference ref(notch);
    ref.init(kFrames, 1, 50);
    const std::vector<int> out = referenceSignal(ref, loudTone(), 50, 1.0);
    EXPECT_EQ(out.back(), -32767) << (notch ? "notch" : "noise reduction");
    EXPECT_GT(trailingRun(out), kSecond / 2);
  }
}

TEST(LmsStability, NotchSuppressesALoudToneAtOrder50AndMu1ByAtLeast40dB) {
  auto rig = std::make_unique<LmsRig<LmsNotch>>();
  rig->setOrder(50);
  rig->setMu(1.0);
  rig->block.init();
  const std::vector<int> out = rig->processSignal(loudTone());
  EXPECT_TRUE(weightsFinite(rig->block));
  for (int v : out) ASSERT_LE(std::abs(v), 32767);
  const double residual = fitAmplitudeOver(out, 1000, kSecond, kSecond);
  EXPECT_LE(residual, 20000 * 0.01) << "tone left after one second";
  EXPECT_LT(rms(out, kSecond, kSecond), 0.05 * rms(loudTone(), kSecond, kSecond));
}

TEST(LmsStability, NoiseReductionPassesALoudToneAtOrder50AndMu1Within1dB) {
  auto rig = std::make_unique<LmsRig<LmsNoiseReduction>>();
  rig->setOrder(50);
  rig->setMu(1.0);
  rig->block.init();
  const std::vector<int> out = rig->processSignal(loudTone());
  EXPECT_TRUE(weightsFinite(rig->block));
  const double gainDb = 20.0 * std::log10(fitAmplitudeOver(out, 1000, kSecond, kSecond) /
                                          fitAmplitudeOver(loudTone(), 1000, kSecond, kSecond));
  EXPECT_LE(std::fabs(gainDb), 1.0);
}

// A full-scale tone through both blocks at every order of the settings'
// range: the weights stay finite and the output keeps following the input
// (the notch removes the tone, the noise reduction passes it) instead of
// sticking at one value.
TYPED_TEST(AdaptiveBlockStability, StaysHealthyOnAFullScaleToneAtEveryOrder) {
  using Block = TypeParam;
  const std::vector<int> in = toneInNoise(32767, 1000, 100, 6 * kFrames);
  const int last = 5 * kFrames;
  const double inRms = rms(in, last, kFrames);
  for (int order = 1; order <= 50; ++order) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->setOrder(order);
    rig->setMu(1.0);
    rig->block.init();
    const std::vector<int> out = rig->processSignal(in);
    EXPECT_TRUE(weightsFinite(rig->block));
    EXPECT_LT(trailingRun(out), 24);  // a 1 kHz output changes within a period
    const double outRms = rms(out, last, kFrames);
    if constexpr (LmsRig<Block>::kNotch) {
      EXPECT_LT(outRms, 0.6 * inRms);
    } else {
      EXPECT_GT(outRms, 0.7 * inRms);
      EXPECT_LT(outRms, 1.1 * inRms);
    }
  }
}

// A step that is not a number (or infinite) wrecks the weights at once. The
// blocks start over from empty tables instead of keeping the wreck: the
// buffer after such a step is processed exactly as by a fresh block.
TYPED_TEST(AdaptiveBlockStability, StartsOverAfterANonFiniteStep) {
  using Block = TypeParam;
  const std::vector<int> in = toneInNoise(8000, 1000, 300, 2 * kFrames);
  const std::vector<int> first(in.begin(), in.begin() + kFrames), second(in.begin() + kFrames, in.end());
  for (double badMu : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(testing::Message() << "mu " << badMu);
    auto rig = std::make_unique<LmsRig<Block>>();
    rig->block.init();
    rig->setMu(badMu);
    for (int v : rig->processBlock(first)) ASSERT_NE(v, -32767);  // no NaN written back
    EXPECT_TRUE(weightsFinite(rig->block));
    rig->setMu(0.5);
    LmsReference ref(LmsRig<Block>::kNotch);
    ref.init(kFrames, 1, 10);
    EXPECT_EQ(rig->processBlock(second), ref.process(second, 10, 0.5));
  }
}
