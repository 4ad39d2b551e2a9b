/*
 * Checks PhaseLimiter and its PhaseClipBlock against formulas written out in the test. The model
 * is five all-pass biquads with quality 0.5, centred on 125 to 2000 Hz. Each section's output is
 * clipped at level·32767 and weighted by kWeights, the weighted outputs are summed, and the sum is
 * clamped to ±32767. weightedAllPassMagnitude gives the unclipped response for the sine tests.
 * ReferencePhaseClip replays the clip block sample by sample for a bit-for-bit comparison.
 * PhaseLimiterRig wires the pins and calls init() before any process().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>

#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/PhaseLimiter.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr std::array<double, 5> kCentres{125.0, 250.0, 500.0, 1000.0, 2000.0};
constexpr std::array<double, 5> kWeights{0.5, 0.87, 1.0, 0.87, 0.5};

struct AllPassCoeffs {
  double b0, b1, a1, a2;
};
AllPassCoeffs allPass(double centre) {
  // alpha = sin(w)/(2Q) with Q = 0.5; every coefficient is divided by 1 + alpha, so a0 is 1.
  const double w = 2.0 * std::numbers::pi * centre / kFs;
  const double alpha = std::sin(w) / (2.0 * 0.5);
  // An all-pass numerator is its denominator reversed: b0 equals a2, b1 equals a1, and b2 is 1.
  return {(1.0 - alpha) / (1.0 + alpha), -2.0 * std::cos(w) / (1.0 + alpha),
          -2.0 * std::cos(w) / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha)};
}

// |Σ w_k·AP_k(e^{jω})|.
double weightedAllPassMagnitude(double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kFs);
  std::complex<double> sum = 0.0;
  for (std::size_t k = 0; k < 5; ++k) {
    const AllPassCoeffs c = allPass(kCentres[k]);
    // The z² numerator term stands for b2 = 1, so each term has magnitude 1 and only the phases
    // and weights shape the sum.
    sum += kWeights[k] * (c.b0 + c.b1 * z1 + z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
  }
  return std::abs(sum);
}

// The clipper written out from its formulas.
struct ReferencePhaseClip {
  struct Section {
    float b0, b1, b2, a1, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::array<Section, 5> s{};

  ReferencePhaseClip() {
    for (std::size_t k = 0; k < 5; ++k) {
      const double w = 2.0 * std::numbers::pi * kCentres[k] / kFs;
      const double alpha = std::sin(w) / (2.0 * 0.5);
      s[k].b0 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
      s[k].b1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
      // (1+α)/(1+α) is 1, the same unity b2 used by weightedAllPassMagnitude.
      s[k].b2 = static_cast<float>((1.0 + alpha) / (1.0 + alpha));
      s[k].a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
      s[k].a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
    }
  }

  // Each section runs over the whole block before the next one. Section state persists across
  // calls, so successive calls continue one stream. Each product is taken in long double and
  // rounded to float once per step, and the state keeps the unclipped y, so clipping never feeds
  // back into the recursion.
  std::vector<std::int32_t> pass(const std::vector<std::int32_t>& in, double level) {
    const double L = level * 32767.0;
    std::vector<float> sum(in.size());
    for (std::size_t k = 0; k < 5; ++k) {
      Section& c = s[k];
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float x = static_cast<float>(in[i]);
        using LD = long double;
        float y = static_cast<float>(LD{c.b0} * x + LD{c.b1} * c.x1 + LD{c.b2} * c.x2 - LD{c.a1} * c.y1 -
                                     LD{c.a2} * c.y2);
        c.x2 = c.x1;
        c.x1 = x;
        c.y2 = c.y1;
        c.y1 = y;  // unclipped
        // The clip only shapes the term added to the sum. For example, level 0.01 gives L =
        // 327.67, so a y of 5000 contributes 327.67·weight.
        if (y > L) y = static_cast<float>(L);
        if (y < -L) y = static_cast<float>(-L);
        const LD term = LD{kWeights[k]} * y;
        // Section 0 sets the sum and later sections add to it, with a float rounding after each
        // addition; this order has to match for exact equality.
        sum[i] = static_cast<float>(k == 0 ? term : sum[i] + term);
      }
    }
    std::vector<std::int32_t> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double v = std::clamp(static_cast<double>(sum[i]), -32767.0, 32767.0);
      // The sum is clamped and then truncated toward zero, so 123.9 becomes 123 and -123.9 becomes
      // -123.
      out[i] = static_cast<std::int32_t>(std::trunc(v));
    }
    return out;
  }
};

struct PhaseLimiterRig : Rig {
  std::unique_ptr<PhaseLimiter> limiter = std::make_unique<PhaseLimiter>();

  PhaseLimiterRig(double level, std::int32_t drive, std::int32_t alwaysOn = 1) {
    PhaseLimiter& p = *limiter;
    p.samples = samplesOf(buf);
    p.sampleRate = pins.integer(kFs);
    p.frameCount = pins.integer(kFrames);
    p.alwaysOn = pins.integer(alwaysOn);
    p.phaseLimLevel = pins.real(level);
    p.phaseLimGain = pins.integer(drive);
    p.done = done.link();
    // init() runs after every pin is wired, because it reads the sample rate and settings.
    p.init();
  }
};

}  // namespace

TEST(PhaseLimiter, BelowTheClipLevelItIsTheWeightedSumOfFiveAllPassesTimesTheDrive) {
  // Level 0.2 (6553 units), drive 2, amplitude 1500: no section reaches the
  // clip level once the start-up transient has passed.
  for (double f : {60.0, 125.0, 300.0, 700.0, 1000.0, 1500.0, 2000.0, 3000.0, 6000.0}) {
    SCOPED_TRACE(f);
    PhaseLimiterRig rig(0.2, 2);
    const SineRun run = streamSine(rig.buf, 1, f, 1500.0, 3, [&] { rig.limiter->process(); });
    // The drive pin (2) scales the output linearly while no section clips; the tolerance is 0.5%
    // plus 3 units.
    const double expected = weightedAllPassMagnitude(f) * 2.0 * 1500.0;
    EXPECT_NEAR(fitAmplitude(run.last, f, run.firstFrame), expected, 0.005 * expected + 3.0);
    EXPECT_EQ(rig.done.count, 3);
  }
  // The weights add up to 3.74: the sections are in phase at DC.
  EXPECT_NEAR(weightedAllPassMagnitude(1.0), 3.74, 0.01);
}

// Two rows: at level 0.01 an 8000-amplitude input drives every section far past L ≈ 328. At level
// 1 a full-scale input lets the weighted sum exceed 32767 so the final clamp is exercised. Only
// the right channel is enabled, and two blocks check that section state carries over.
TEST(PhaseLimiter, ClipperMatchesItsFormulasClippedAndClamped) {
  struct Row {
    double level;
    std::int32_t amplitude;
  };
  for (const Row row : {Row{0.01, 8000}, Row{1.0, 32767}}) {
    SCOPED_TRACE(row.level);
    Rig rig;
    PinValues& pins = rig.pins;
    SampleBuffer& buf = rig.buf;
    auto block = std::make_unique<PhaseClipBlock>();
    block->samples = samplesOf(buf);
    block->sampleRate = pins.integer(kFs);
    block->frameCount = pins.integer(kFrames);
    block->quality = pins.real(0.5);
    // The weight pins carry kWeights, the same values the reference uses.
    for (std::size_t k = 0; k < 5; ++k) block->weights[k] = pins.real(kWeights[k]);
    block->leftEnable = pins.integer(0);
    block->rightEnable = pins.integer(1);
    block->level = pins.real(row.level);
    block->init();

    ReferencePhaseClip ref;
    Noise noise{21u};
    int clamped = 0;
    for (int blk = 0; blk < 2; ++blk) {
      std::vector<std::int32_t> in(kFrames);
      // Slow square-ish swings with noise on top: large, in-phase sections.
      for (std::int32_t k = 0; k < kFrames; ++k) {
        const std::int32_t square = (k / 300) % 2 == 0 ? row.amplitude : -row.amplitude;
        // The input is clamped so noise on top of a full-scale square stays within ±32767.
        in[static_cast<std::size_t>(k)] = std::clamp(square + noise.next(2000), -32767, 32767);
      }
      fillChannel(buf, 1, kFrames, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
      fillChannel(buf, 0, kFrames, [](std::int32_t k) { return k; });
      block->process();
      const auto out = channelOf(buf, 1, kFrames);
      // Exact equality, not a tolerance: the block must round exactly as the reference does.
      ASSERT_EQ(out, ref.pass(in, row.level)) << blk;
      for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(buf[2 * k], k);
      for (std::int32_t v : out) clamped += std::abs(v) == 32767;
    }
    // Only the full-scale row can reach the clamp; at level 0.01 the sum is bounded by 3.74·327.67
    // ≈ 1225.
    if (row.level == 1.0) {
      EXPECT_GT(clamped, 0);  // the sum went past full scale
    }
  }
}

// With L ≈ 6.55 and drive 20 every section clips. The bound 3.74·L ≈ 24.5 holds only if the drive
// acts before the clip, not on the summed output.
TEST(PhaseLimiter, SmallestLevelKeepsTheOutputWithinTheWeightSumTimesTheLevel) {
  PhaseLimiterRig rig(1.0 / 5000.0, 20);
  const double L = 32767.0 / 5000.0;
  Noise noise;
  for (int blk = 0; blk < 3; ++blk) {
    fillChannel(rig.buf, 1, kFrames, [&](std::int32_t) { return noise.next(3000); });
    rig.limiter->process();
    for (std::int32_t v : channelOf(rig.buf, 1, kFrames)) ASSERT_LE(std::abs(v), 3.74 * L);
  }
}
