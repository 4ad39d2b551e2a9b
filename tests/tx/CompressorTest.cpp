#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/BitExact.h"
#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/Compressor.h"

using namespace orv;
using namespace orv::test;

namespace {

// A make-up gain that changes on every pull, to see that it is pulled once
// per frame and in frame order.
struct SteppingGain {
  double base = 0.6, step = 0.01;
  int pulls = 0;
  double at(int i) const { return base + step * (i % 90); }
  void var(TData& out) { out = TData::ofReal(at(pulls++)); }
};

struct CompressorSettings {
  double thresholdPct = 50.0;
  double slopePct = 50.0;
  double attackMs = 0.1;
  double releaseMs = 300.0;
};

// The compressor written out from its formulas, window zeros included.
struct ReferenceCompressor {
  double e = 0.0;

  template <class Gain>
  std::vector<std::int32_t> run(const std::vector<std::int32_t>& in, const CompressorSettings& s,
                                Gain&& makeUp) {
    const double fs = kFs;
    const std::size_t n = in.size();
    std::vector<float> x(in.begin(), in.end());
    const double aAtt = std::exp(-1.0 / (fs * (s.attackMs * 0.001)));
    const double aRel = std::exp(-1.0 / (fs * (s.releaseMs * 0.001)));
    const auto D = static_cast<std::size_t>(std::trunc(fs * (3.0 * 0.001)));
    const auto N = static_cast<std::size_t>(std::trunc(fs * (1.0 * 0.001)));
    const double T = s.thresholdPct * 0.01;
    const double S = s.slopePct * 0.01;
    for (std::size_t k = 0; k < n; ++k) {
      double sum = 0.0;
      for (std::size_t j = 0; j < N; ++j) {
        const double v = k + D + j < n ? static_cast<double>(x[k + D + j]) : 0.0;
        sum += v * v;
      }
      const double r = std::sqrt(sum / static_cast<double>(N));
      const double a = r > e ? aAtt : aRel;
      e = (1.0 - a) * r + a * e;
      const double makeUpNow = makeUp();
      double g = makeUpNow;
      // Level bar scale: dB above one unit over the 90 dB up to full scale.
      const double level =
          e > 0.0 ? (20.0 * std::log10(e / 32767.0) + 90.0) / 90.0 : -std::numeric_limits<double>::infinity();
      if (level > T) g -= (level - T) * S;
      // The gain never drops below the point where the output level stands
      // still as the input rises. With out = g·in and g falling by S per
      // unit of level (1/90 of a decibel scale), the output changes by
      // 1 - c·S/g dB per input dB, c = 20 / (90·ln 10): below g = c·S a
      // louder input would come out quieter, so g is held there. A make-up
      // gain already below c·S is kept as it is.
      const double c = 20.0 / (90.0 * std::log(10.0));
      g = std::max(g, std::min(makeUpNow, c * S));
      x[k] = static_cast<float>(static_cast<double>(x[k]) * g);
    }
    std::vector<std::int32_t> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::int32_t>(std::trunc(x[k]));
    return out;
  }
};

struct CompressorRig : Rig {
  std::unique_ptr<CompressorBlock> block = std::make_unique<CompressorBlock>();

  explicit CompressorRig(const CompressorSettings& s, std::int32_t channel = 1, std::int32_t n = kFrames) {
    CompressorBlock& b = *block;
    b.samples = samplesOf(buf);
    b.sampleRate = pins.integer(kFs);
    b.frameCount = pins.integer(n);
    b.enable = pins.integer(1);
    b.channel = pins.integer(channel);
    b.threshold = pins.real(s.thresholdPct);
    b.slope = pins.real(s.slopePct);
    b.lookAhead = pins.real(3.0);
    b.window = pins.real(1.0);
    b.attack = pins.real(s.attackMs);
    b.release = pins.real(s.releaseMs);
    b.makeUpGain = pins.real(1.0);
    b.done = done.link();
    b.init();
  }
};

// Speech-like test signal: noise under an envelope with a loud syllable, a
// quiet stretch and a pause.
std::vector<std::int32_t> syllables(std::int32_t n, std::uint32_t seed) {
  Noise noise{seed};
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t amp = k < n / 3 ? 20000 : (k < 2 * n / 3 ? 600 : (k < 5 * n / 6 ? 0 : 9000));
    v[static_cast<std::size_t>(k)] = noise.next(amp);
  }
  return v;
}

}  // namespace

// The loud syllables pull the gain law below its floor in the second row
// (threshold 0, slope 100 %: the floor is 0.0965); in the third the make-up
// gain itself steps across that floor. The make-up gain changes on every
// pull, linked to the block directly and through a container's pin as the
// chain links it: either way every frame takes its own.
TEST(Compressor, MatchesItsFormulasFrameByFrameAcrossBuffersAndInit) {
  struct Row {
    CompressorSettings s;
    double gainBase, gainStep;
    std::int32_t channel;
  };
  const Row rows[] = {
      {{30.0, 80.0, 1.0, 50.0}, 0.6, 0.01, 0},
      {{30.0, 80.0, 1.0, 50.0}, 0.6, 0.01, 1},
      {{0.0, 100.0, 1.0, 50.0}, 0.2, 0.01, 1},
      {{0.0, 100.0, 1.0, 50.0}, 0.02, 0.001, 1},
  };
  for (const auto& [row, forwarded] : {std::pair{rows[0], false}, std::pair{rows[1], true},
                                       std::pair{rows[2], false}, std::pair{rows[3], true}}) {
    const CompressorSettings& s = row.s;
    const std::int32_t channel = row.channel;
    SCOPED_TRACE(testing::Message() << "slope " << s.slopePct << ", gain from " << row.gainBase
                                    << ", channel " << channel << (forwarded ? ", forwarded" : ""));
    CompressorRig rig(s, channel);
    SteppingGain gain{row.gainBase, row.gainStep};
    DataPin containerPin;
    containerPin = EventLink::to<&SteppingGain::var>(gain);
    rig.block->makeUpGain = forwarded ? pullFrom(containerPin) : containerPin.link;
    ReferenceCompressor ref;
    int refPulls = 0;
    auto refGain = [&] { return gain.at(refPulls++); };
    const std::int32_t other = 1 - channel;

    for (int blk = 0; blk < 4; ++blk) {
      if (blk == 3) {
        rig.block->init();  // restarts the envelope
        ref.e = 0.0;
      }
      const auto in = syllables(kFrames, 100u + static_cast<std::uint32_t>(blk));
      fillChannel(rig.buf, channel, kFrames, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
      fillChannel(rig.buf, other, kFrames, [](std::int32_t k) { return 7 * k - 5000; });
      rig.block->process();
      const auto expected = ref.run(in, s, refGain);
      ASSERT_EQ(channelOf(rig.buf, channel, kFrames), expected) << "buffer " << blk;
      for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(rig.buf[2 * k + other], 7 * k - 5000);
    }
    EXPECT_EQ(gain.pulls, 4 * kFrames);
    EXPECT_EQ(rig.done.count, 4);
  }
}

// The make-up gain as the chain links it: a setting (an atomic number the
// window stores) behind a container's pin. Every frame of a block takes
// the setting as it stands, and a new value is taken from the next block
// on; the output is the law's frame by frame.
TEST(Compressor, MakeUpGainSettingIsTheLawsFrameByFrameAndFollowsItsChanges) {
  const CompressorSettings s{30.0, 80.0, 1.0, 50.0};
  CompressorRig rig(s);
  RealSetting setting{0.8};
  DataPin containerPin;
  containerPin = setting.var();
  rig.block->makeUpGain = pullFrom(containerPin);
  ReferenceCompressor ref;
  const double gains[] = {0.8, 0.8, 1.7, 0.05, 0.3};
  for (int blk = 0; blk < 5; ++blk) {
    const double g = gains[blk];
    setting = g;
    // A block that ends inside a chunk and inside a register.
    const std::int32_t n = blk == 4 ? 1003 : kFrames;
    if (blk == 4) {
      rig.block->frameCount = rig.pins.integer(n);
      rig.block->init();
      ref.e = 0.0;
    }
    const auto in = syllables(n, 300u + static_cast<std::uint32_t>(blk));
    fillChannel(rig.buf, 1, n, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
    rig.block->process();
    ASSERT_EQ(channelOf(rig.buf, 1, n), ref.run(in, s, [g] { return g; }))
        << "block " << blk << ", gain " << g;
  }
}

TEST(Compressor, SlopeZeroGivesExactlyTheMakeUpGainAndDoesNotClamp) {
  CompressorRig rig({0.0, 0.0, 0.1, 300.0});
  rig.block->makeUpGain = rig.pins.real(2.5);
  const auto in = syllables(kFrames, 7u);
  for (int blk = 0; blk < 2; ++blk) {
    fillChannel(rig.buf, 1, kFrames, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
    rig.block->process();
    for (std::int32_t k = 0; k < kFrames; ++k) {
      const float scaled = static_cast<float>(static_cast<double>(static_cast<float>(in[k])) * 2.5);
      ASSERT_EQ(rig.buf[2 * k + 1], static_cast<std::int32_t>(std::trunc(scaled))) << k;
    }
  }
  // 20000 × 2.5 leaves the 16-bit range: written as it is.
  std::int32_t peak = 0;
  for (std::int32_t v : channelOf(rig.buf, 1, kFrames)) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 32767);
}

TEST(Compressor, BurstInTheFirstThreeMillisecondsNeverRaisesTheEnvelope) {
  // Threshold 50 % sits at -45 dBFS: the quiet tone (-53 dBFS RMS) stays
  // below it, the burst (-4 dBFS) would be far above.
  const CompressorSettings s{50.0, 100.0, 0.1, 300.0};
  const double w = 2.0 * std::numbers::pi * 1000.0 / kFs;
  auto signal = [&](std::int32_t burstStart) {
    return [=](std::int32_t k) {
      const bool burst = k >= burstStart && k < burstStart + 72;  // 3 ms at 24 kHz
      return static_cast<std::int32_t>(std::lround((burst ? 20000.0 : 100.0) * std::sin(w * k)));
    };
  };

  CompressorRig rig(s);
  for (int blk = 0; blk < 3; ++blk) {
    fillChannel(rig.buf, 1, kFrames, signal(0));
    rig.block->process();
    for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(rig.buf[2 * k + 1], signal(0)(k)) << blk << " " << k;
  }

  // The same burst a little later is seen by the detector and pulls the
  // gain down.
  CompressorRig control(s);
  fillChannel(control.buf, 1, kFrames, signal(100));
  control.block->process();
  int changed = 0;
  for (std::int32_t k = 0; k < kFrames; ++k) changed += control.buf[2 * k + 1] != signal(100)(k);
  EXPECT_GT(changed, 100);
}

TEST(Compressor, SteadySineFollowsTheStaticCurve) {
  // A 1 kHz sine: the 24-frame window holds one whole period, so the
  // detector reads A/sqrt(2) and the gain settles to the law's value.
  const CompressorSettings s{50.0, 50.0, 0.1, 300.0};
  for (double dbfs : {-60.0, -40.0, -20.0, -6.0, -1.0}) {
    SCOPED_TRACE(dbfs);
    CompressorRig rig(s);
    const double a = 32767.0 * std::pow(10.0, dbfs / 20.0);
    const SineRun run = streamSine(rig.buf, 1, 1000.0, a, 4, [&] { rig.block->process(); });
    const std::vector<double> middle(run.last.begin() + 200, run.last.begin() + 1800);
    const double level = (20.0 * std::log10(a / std::sqrt(2.0) / 32767.0) + 90.0) / 90.0;
    const double g = level > 0.5 ? 1.0 - (level - 0.5) * 0.5 : 1.0;
    EXPECT_NEAR(fitAmplitude(middle, 1000.0, run.firstFrame + 200) / a, g, 0.005 + 1.0 / a);
  }
}

TEST(Compressor, GainNeverTurnsNegativeAndStopsAtTheCeilingFloor) {
  // Gain 0.2 with threshold 0 and slope 100 %: the law alone would give
  // about 0.2 - 0.95 for a near full-scale signal. The gain stops where the
  // output level would start to fall as the input rises: 20 / (90 ln 10) x S.
  const double floor = 20.0 / (90.0 * std::log(10.0)) * 1.0;
  CompressorRig rig({0.0, 100.0, 0.1, 300.0});
  rig.block->makeUpGain = rig.pins.real(0.2);
  Noise noise{3u};
  std::vector<std::int32_t> in(kFrames);
  for (auto& v : in) v = noise.next(32767);
  fillChannel(rig.buf, 1, kFrames, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
  rig.block->process();
  for (std::int32_t k = 0; k < kFrames; ++k) {
    const std::int64_t out = rig.buf[2 * k + 1];
    ASSERT_GE(out * in[k], 0) << "sign inverted at " << k;
    ASSERT_LE(std::abs(out), std::abs(in[k]) / 5 + 1) << k;
    ASSERT_GE(std::abs(out), static_cast<std::int64_t>(std::abs(in[k]) * floor) - 1) << k;
  }
}

TEST(Compressor, LouderInputNeverComesOutQuieter) {
  // The settings where the bare linear law would mute loud speech: a low
  // make-up gain with a steep slope.
  for (const double slope : {50.0, 100.0}) {
    double last = 0.0;
    for (double dbfs = -50.0; dbfs <= -1.0; dbfs += 7.0) {
      SCOPED_TRACE(testing::Message() << "slope " << slope << " at " << dbfs << " dBFS");
      CompressorRig rig({50.0, slope, 0.1, 300.0});
      rig.block->makeUpGain = rig.pins.real(0.2);
      const double a = 32767.0 * std::pow(10.0, dbfs / 20.0);
      const SineRun run = streamSine(rig.buf, 1, 1000.0, a, 4, [&] { rig.block->process(); });
      const std::vector<double> middle(run.last.begin() + 200, run.last.begin() + 1800);
      const double outAmp = fitAmplitude(middle, 1000.0, run.firstFrame + 200);
      EXPECT_GE(outAmp, last * 0.99);
      last = outAmp;
    }
  }
}

// The running window sum gives the summed window bit for bit, frame after
// frame, for integer samples (the running sum) and for samples where the
// running sum would not be exact (fractions, magnitudes whose squares leave
// the exact range, a non-number): each window summed in order, zeros past
// the end.
TEST(Compressor, DetectorEqualsTheWindowSummedAtEveryFrame) {
  struct Case {
    const char* what;
    float (*sample)(int k);
    std::int64_t lookAhead, window;
  };
  const Case cases[] = {
      {"16-bit integers", [](int k) { return static_cast<float>((k * 7919) % 65535 - 32767); }, 72, 24},
      {"no look-ahead", [](int k) { return static_cast<float>((k * 31) % 2001 - 1000); }, 0, 5},
      {"window past the end", [](int k) { return static_cast<float>(k % 300); }, 500, 400},
      {"fractions", [](int k) { return 0.25f * static_cast<float>(k % 97); }, 3, 24},
      {"beyond 2^26", [](int k) { return k == 50 ? 2e9f : static_cast<float>(k); }, 3, 24},
      {"not a number", [](int k) { return k == 9 ? std::numeric_limits<float>::quiet_NaN() : 1.0f; }, 3, 24},
  };
  for (const Case& c : cases) {
    std::vector<float> x(600);
    for (int k = 0; k < 600; ++k) x[static_cast<std::size_t>(k)] = c.sample(k);
    CompressorParams p;
    p.lookAheadFrames = c.lookAhead;
    p.windowFrames = c.window;
    LookAheadDetector detector(x, p);
    for (std::int64_t k = 0; k < 600; ++k) {
      double sum = 0.0;
      for (std::int64_t i = k + c.lookAhead; i < k + c.lookAhead + c.window && i < 600; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
      const double expected = std::sqrt(sum / static_cast<double>(c.window));
      const double got = detector.rms(k);
      ASSERT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
          << c.what << ", frame " << k << ": " << got << " vs " << expected;
      // The frame is scaled once its detector is known, as the compressor does.
      x[static_cast<std::size_t>(k)] *= 0.5f;
    }
  }
}

// compressFrames() at every SIMD width against the law written out frame by
// frame (window summed, logarithm called), float32 for float32: integer
// samples (the running detector), fractions (the summed detector), samples
// far beyond 16 bits, settings where the gain stops at its floor, a make-up
// gain that changes every frame, lengths that end inside a chunk and inside
// a register, and an envelope carried from call to call.
TEST(Compressor, FramesEqualTheFrameByFrameLawAtEveryWidth) {
  struct Setting {
    double thresholdPct, slopePct, gainBase, gainStep;
  };
  const Setting settings[] = {
      {30.0, 80.0, 1.0, 0.0}, {0.0, 100.0, 0.2, 0.013}, {50.0, 50.0, 5.0, -0.01}, {10.0, 100.0, 0.3, 0.001}};
  struct Input {
    const char* what;
    float (*sample)(int k, std::int32_t noise);
  };
  const Input inputs[] = {
      {"16-bit syllables", [](int, std::int32_t v) { return static_cast<float>(v); }},
      {"fractions", [](int k, std::int32_t v) { return static_cast<float>(v) * 0.37f + 0.25f * (k % 3); }},
      {"beyond 16 bits", [](int, std::int32_t v) { return static_cast<float>(v) * 977.0f; }},
  };
  const auto syllable = syllables(3 * kFrames, 11u);
  for (const Setting& s : settings) {
    for (const Input& in : inputs) {
      for (const std::size_t n : {std::size_t{2048}, std::size_t{1003}}) {
        const CompressorParams p = compressorParams(kFs, s.thresholdPct, s.slopePct, 3.0, 1.0, 0.1, 50.0);
        // The reference: three calls' worth of frames, the envelope carried.
        std::vector<std::vector<float>> expected;
        double e = 0.0;
        int pulls = 0;
        auto gainAt = [&](int i) { return s.gainBase + s.gainStep * (i % 200); };
        for (int call = 0; call < 3; ++call) {
          std::vector<float> x(n);
          for (std::size_t k = 0; k < n; ++k) x[k] = in.sample(static_cast<int>(k), syllable[call * n + k]);
          for (std::size_t k = 0; k < n; ++k) {
            double sum = 0.0;
            for (std::size_t i = k + 72; i < k + 96 && i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
            const double r = std::sqrt(sum / 24.0);
            const double a = r > e ? p.attackCoeff : p.releaseCoeff;
            e = (1.0 - a) * r + a * e;
            const double makeUp = gainAt(pulls++);
            const double level = e > 0.0 ? (20.0 * std::log10(e / 32767.0) + 90.0) / 90.0
                                         : -std::numeric_limits<double>::infinity();
            double g = level > p.threshold ? makeUp - (level - p.threshold) * p.slope : makeUp;
            g = std::max(g, std::min(makeUp, 20.0 / (90.0 * std::log(10.0)) * p.slope));
            x[k] = static_cast<float>(static_cast<double>(x[k]) * g);
          }
          expected.push_back(x);
        }
        for (const SimdWidth width : offeredSimdWidths()) {
          SCOPED_TRACE(testing::Message() << simdWidthName(width) << ", " << in.what << ", " << n
                                          << " frames, T " << s.thresholdPct << ", S " << s.slopePct);
          setActiveSimdWidth(width);
          double envelope = 0.0;
          int fastPulls = 0;
          for (int call = 0; call < 3; ++call) {
            std::vector<float> x(n);
            for (std::size_t k = 0; k < n; ++k) x[k] = in.sample(static_cast<int>(k), syllable[call * n + k]);
            compressFrames(x, p, envelope, [&] { return gainAt(fastPulls++); });
            const long at = firstDifference(x, expected[static_cast<std::size_t>(call)]);
            ASSERT_EQ(at, -1)
                << "call " << call << ": " << x[static_cast<std::size_t>(std::max(at, 0L))] << " vs "
                << expected[static_cast<std::size_t>(call)][static_cast<std::size_t>(std::max(at, 0L))];
          }
          EXPECT_EQ(fastPulls, pulls);
        }
        useMeasuredSimdWidths();
      }
    }
  }
}
