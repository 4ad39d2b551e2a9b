/*
 * Checks the six-band equaliser block against its formulas in four ways: an analytic frequency
 * response of six gain-weighted constant-peak band-passes at Q = 2, a float32 reference bank
 * matched bit for bit across buffers, re-initialisation and both channels, recovery from a design
 * without a usable sample rate, and the interleaved kernel against the band-by-band one.
 * EqualiserRig links the block's pins to fixed values and its six gains to atomics it owns. A test
 * therefore changes a gain by storing to rig.gain and then calling init(). ReferenceBank keeps one
 * set of band states, which a buffer's left and right passes share in that order.
 */
#include <gtest/gtest.h>

#include <array>
#include <complex>

#include "support/BitExact.h"
#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/Equaliser.h"

using namespace orv;
using namespace orv::test;

namespace {

// Octave-spaced band centres, each double the last; bankMagnitude and ReferenceBank both design
// from them.
constexpr std::array<double, 6> kCentres{100.0, 200.0, 400.0, 800.0, 1600.0, 3200.0};

struct EqualiserRig : Rig {
  std::unique_ptr<EqualiserBlock> block = std::make_unique<EqualiserBlock>();
  // A test stores new gains here and then calls init() for the block to take them.
  std::array<std::atomic<double>, 6> gain{};

  // By default only the right channel is equalised; fs = 0 builds a block with no usable rate.
  explicit EqualiserRig(double g, std::int32_t fs = kFs) {
    EqualiserBlock& b = *block;
    b.samples = samplesOf(buf);
    b.sampleRate = pins.integer(fs);
    b.frameCount = pins.integer(kFrames);
    b.quality = pins.real(2.0);
    b.leftEnable = pins.integer(0);
    b.rightEnable = pins.integer(1);
    for (std::size_t k = 0; k < 6; ++k) {
      gain[k] = g;
      b.gains[k] = EventLink::toValue(gain[k]);
    }
    b.done = done.link();
    b.init();
  }
};

// |Σ G_k·H_k(e^{jω})| of the six constant-peak band-passes, Q = 2.
double bankMagnitude(double f, const std::array<double, 6>& g) {
  std::complex<double> sum = 0.0;
  // z^-1 on the unit circle, e^{-jω} with ω = 2πf/kFs; it always uses kFs, whatever rate the rig
  // was built with.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kFs);
  for (std::size_t k = 0; k < 6; ++k) {
    const double w = 2.0 * std::numbers::pi * kCentres[k] / kFs;
    // alpha = sin(w)/(2Q) with Q = 2; at 1 kHz and 24 kHz, w ≈ 0.262 and alpha ≈ 0.0647.
    const double alpha = std::sin(w) / 4.0;
    const double b0 = alpha / (1.0 + alpha), b2 = -alpha / (1.0 + alpha);
    const double a1 = -2.0 * std::cos(w) / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
    // The bands add as complex values, so neighbouring bands partly cancel or reinforce, and the
    // result is not just the sum of magnitudes.
    sum += g[k] * (b0 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  }
  return std::abs(sum);
}

// The bank written out from its formulas: float32 coefficients and state,
// outputs evaluated in extended precision, shared state for both passes.
struct ReferenceBank {
  // Direct-form-I history; b1 is zero for this band-pass, so there is no b1 term.
  struct Band {
    float b0, b2, a1, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::array<Band, 6> band{};
  std::array<double, 6> g{};

  void design(const std::array<double, 6>& gains) {
    g = gains;
    for (std::size_t k = 0; k < 6; ++k) {
      const double w = 2.0 * std::numbers::pi * kCentres[k] / kFs;
      const double alpha = std::sin(w) / (2.0 * 2.0);
      band[k].b0 = static_cast<float>(alpha / (1.0 + alpha));
      band[k].b2 = static_cast<float>(-alpha / (1.0 + alpha));
      band[k].a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
      band[k].a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
    }
  }

  std::vector<std::int32_t> pass(const std::vector<std::int32_t>& in) {
    std::vector<float> sum(in.size());
    for (std::size_t k = 0; k < 6; ++k) {
      Band& b = band[k];
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float x = static_cast<float>(in[i]);
        // The sum is formed in long double and rounded to float once, per band and per sample.
        const long double e = static_cast<long double>(b.b0) * x + static_cast<long double>(b.b2) * b.x2 -
                              static_cast<long double>(b.a1) * b.y1 - static_cast<long double>(b.a2) * b.y2;
        const float y = static_cast<float>(e);
        b.x2 = b.x1;
        b.x1 = x;
        b.y2 = b.y1;
        b.y1 = y;
        const long double term = static_cast<long double>(g[k]) * y;
        // The bands add in order from band 0, with the running sum rounded to float after each
        // one.
        sum[i] = static_cast<float>(k == 0 ? term : sum[i] + term);
      }
    }
    std::vector<std::int32_t> out(in.size());
    // The outputs are truncated toward zero.
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = static_cast<std::int32_t>(std::trunc(sum[i]));
    return out;
  }
};

}  // namespace

TEST(Equaliser, ResponseIsTheGainWeightedSumOfTheSixBandPasses) {
  struct Row {
    double gain;
    double amplitude;
  };
  for (const Row row : {Row{1.0, 10000.0}, Row{0.1, 20000.0}}) {
    std::array<double, 6> g;
    g.fill(row.gain);
    // The frequencies are band centres, geometric midpoints between bands (141 ≈ √(100·200), 2263
    // ≈ √(1600·3200)) and points outside the bank.
    for (double f : {40.0, 100.0, 141.0, 300.0, 1000.0, 2263.0, 3200.0, 5000.0, 9000.0}) {
      SCOPED_TRACE(testing::Message() << "gain " << row.gain << " at " << f << " Hz");
      EqualiserRig rig(row.gain);
      const SineRun run = streamSine(rig.buf, 1, f, row.amplitude, 3, [&] { rig.block->process(); });
      const double expected = bankMagnitude(f, g) * row.amplitude;
      // The tolerance is 1 % of the expected amplitude plus two units.
      EXPECT_NEAR(fitAmplitude(run.last, f, run.firstFrame), expected, 0.01 * expected + 2.0);
    }
  }
  // The bank is not flat: all bands at 0 dB is not the input.
  std::array<double, 6> unity;
  unity.fill(1.0);
  EXPECT_LT(bankMagnitude(40.0, unity), 0.5);
  EXPECT_LT(bankMagnitude(9000.0, unity), 0.5);
}

TEST(Equaliser, MatchesItsFormulasWithStateKeptAcrossBuffersInitAndPasses) {
  // The gains include √10 and 0.2512, which are +10 dB and -12 dB as amplitude ratios.
  const std::array<double, 6> first{1.0, 2.0, 0.5, 10.0, 0.1, 3.1622776601683795};
  const std::array<double, 6> second{0.1, 1.0, 1.0, 0.2511886431509580, 5.0, 1.0};
  // With leftToo set, the left pass runs first and the right pass continues from the states it
  // leaves, as ReferenceBank does.
  for (std::int32_t leftToo : {0, 1}) {
    SCOPED_TRACE(leftToo);
    EqualiserRig rig(1.0);
    rig.block->leftEnable = rig.pins.integer(leftToo);
    for (std::size_t k = 0; k < 6; ++k) rig.gain[k] = first[k];
    // Without this init() the block would still use the gain of 1.0 the rig was built with.
    rig.block->init();
    ReferenceBank ref;
    ref.design(first);
    Noise noise{9u};
    for (int blk = 0; blk < 3; ++blk) {
      if (blk == 2) {  // new gains; the filter states carry on
        for (std::size_t k = 0; k < 6; ++k) rig.gain[k] = second[k];
        rig.block->init();
        ref.design(second);
      }
      std::vector<std::int32_t> left(kFrames), right(kFrames);
      for (auto& v : left) v = noise.next(20000);
      for (auto& v : right) v = noise.next(20000);
      fillChannel(rig.buf, 0, kFrames, [&](std::int32_t k) { return left[static_cast<std::size_t>(k)]; });
      fillChannel(rig.buf, 1, kFrames, [&](std::int32_t k) { return right[static_cast<std::size_t>(k)]; });
      rig.block->process();
      // A disabled left channel must come out untouched.
      const auto expectedLeft = leftToo ? ref.pass(left) : left;
      const auto expectedRight = ref.pass(right);
      ASSERT_EQ(channelOf(rig.buf, 0, kFrames), expectedLeft) << blk;
      ASSERT_EQ(channelOf(rig.buf, 1, kFrames), expectedRight) << blk;
    }
  }
}

TEST(Equaliser, DesignWithoutAUsableSampleRateStaysSilentAndRecovers) {
  // The band states are never reset, so a design without a usable rate
  // must not leave anything in them that a later design cannot work with.
  EqualiserRig rig(1.0, 0);
  // With rate 0, a whole buffer of 1 kHz sine must come out as zeros.
  streamSine(rig.buf, 1, 1000.0, 10000.0, 1, [&] { rig.block->process(); });
  for (std::int32_t v : channelOf(rig.buf, 1, kFrames)) ASSERT_EQ(v, 0);

  rig.block->sampleRate = rig.pins.integer(kFs);
  // Setting the rate and calling init() again redesigns the bands, which must then work from
  // whatever the silent run left in the states.
  rig.block->init();
  std::array<double, 6> g;
  g.fill(1.0);
  const SineRun run = streamSine(rig.buf, 1, 1000.0, 10000.0, 3, [&] { rig.block->process(); });
  EXPECT_NEAR(fitAmplitude(run.last, 1000.0, run.firstFrame), bankMagnitude(1000.0, g) * 10000.0, 100.0);
}

namespace {

// The interleaved bands are the band-by-band kernel bit for bit, with state
// carried across calls, for every kind of input.
TEST(Equaliser, InterleavedBandsEqualBandByBandBitForBit) {
  orv::EqualiserSettings s;
  // Negative and zero gains are included, because the two kernels must agree bit for bit whatever
  // the gain.
  const double gains[] = {0.1, 10.0, 1.0, -3.5, 0.0, 2.25};
  for (std::size_t k = 0; k < orv::kEqualiserBands; ++k) {
    s.band[k] = orv::designPeakBandPass(orv::kEqualiserCentresHz[k], 24000, 2.0);
    s.gain[k] = gains[k];
  }
  std::uint32_t seed = 21;
  for (const orv::test::InputKind kind : orv::test::kInputKinds) {
    // Each kernel has its own state, reset for each input kind and carried across all call lengths
    // within it.
    std::array<orv::BiquadState, orv::kEqualiserBands> plainState{}, fastState{};
    for (const std::size_t n : orv::test::callLengths()) {
      const std::vector<float> x = orv::test::bitExactInput(kind, n, seed++);
      std::vector<float> plain(n), fast(n);
      orv::runEqualiser(s, plainState, x, plain);
      orv::runEqualiserInterleaved(s, fastState, x, fast);
      // firstDifference returns -1 when no sample differs.
      ASSERT_EQ(orv::test::firstDifference(plain, fast), -1)
          << orv::test::inputKindName(kind) << ", call of " << n;
      for (std::size_t k = 0; k < orv::kEqualiserBands; ++k) {
        // The states must match after every call too, because the next call starts from them.
        ASSERT_TRUE(orv::test::sameBits(plainState[k].y1, fastState[k].y1) &&
                    orv::test::sameBits(plainState[k].y2, fastState[k].y2) &&
                    orv::test::sameBits(plainState[k].x1, fastState[k].x1) &&
                    orv::test::sameBits(plainState[k].x2, fastState[k].x2));
      }
    }
  }
}

}  // namespace
