#include <gtest/gtest.h>

#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/TwoToneGenerator.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr double kAmpl = 0.1;
constexpr double kA = kAmpl * 32767.0;

struct TwoToneRig : Rig {
  std::unique_ptr<TwoToneGenerator> gen = std::make_unique<TwoToneGenerator>();
  std::atomic<std::int32_t> on{1}, tone1, tone2;

  TwoToneRig(std::int32_t f1, std::int32_t f2) : tone1(f1), tone2(f2) {
    TwoToneGenerator& g = *gen;
    g.samples = samplesOf(buf);
    g.sampleRate = pins.integer(kFs);
    g.frameCount = pins.integer(kFrames);
    g.toneOn = EventLink::toValue(on);
    g.tone1Freq = EventLink::toValue(tone1);
    g.tone2Freq = EventLink::toValue(tone2);
    g.toneAmpl = pins.real(kAmpl);
    g.done = done.link();
    g.init();
  }

  // Runs `buffers` buffers with microphone noise on the right channel and a
  // ramp on the left; returns the right channel of every buffer, in order.
  std::vector<double> run(int buffers, std::uint32_t micSeed) {
    Noise mic{micSeed};
    std::vector<double> out;
    for (int blk = 0; blk < buffers; ++blk) {
      fillChannel(buf, 1, kFrames, [&](std::int32_t) { return mic.next(20000); });
      fillChannel(buf, 0, kFrames, [](std::int32_t k) { return 5 * k; });
      gen->process();
      for (std::int32_t k = 0; k < kFrames; ++k) {
        EXPECT_EQ(buf[2 * k], 5 * k);
        out.push_back(buf[2 * k + 1]);
      }
    }
    return out;
  }
};

}  // namespace

TEST(TwoToneGenerator, EqualTonesMakeOneToneOfTwiceTheAmplitude) {
  TwoToneRig rig(1000, 1000);
  const auto out = rig.run(2, 1u);
  EXPECT_NEAR(fitAmplitude(out, 1000.0, 0), 2.0 * kA, 2.0);
  EXPECT_EQ(out[0], 0.0);  // both start at phase 0
  EXPECT_EQ(rig.done.count, 2);
}

TEST(TwoToneGenerator, TwoTonesOfAmplitudeAReplaceTheMicrophone) {
  // Both tones complete whole periods in the 4096 frames measured, so each
  // fit is blind to the other tone.
  TwoToneRig rig(750, 1875);
  const auto out = rig.run(2, 1u);
  EXPECT_NEAR(fitAmplitude(out, 750.0, 0), kA, 2.0);
  EXPECT_NEAR(fitAmplitude(out, 1875.0, 0), kA, 2.0);
  double peak = 0.0;
  for (double v : out) peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, 2.0 * kA);

  // Another microphone signal gives the very same output.
  TwoToneRig other(750, 1875);
  EXPECT_EQ(other.run(2, 99u), out);
}

TEST(TwoToneGenerator, ChangedSettingsRestartBothTonesInPhase) {
  TwoToneRig rig(700, 1900);
  rig.run(3, 1u);
  rig.tone1 = 1200;
  rig.tone2 = 1200;
  rig.gen->twoToneChanged();
  const auto out = rig.run(1, 2u);
  EXPECT_EQ(out[0], 0.0);
  // Phase 0 again at the first frame after the change: the fit is taken
  // with the frame index counted from the restart.
  EXPECT_NEAR(fitAmplitude(out, 1200.0, 0), 2.0 * kA, 2.0);
  const double w = 2.0 * std::numbers::pi * 1200.0 / kFs;
  for (std::int32_t k = 0; k < 200; ++k) EXPECT_NEAR(out[k], 2.0 * kA * std::sin(w * k), 2.0) << k;
}

TEST(TwoToneGenerator, ABufferLandingInsideARestartCannotPutTheTonesOutOfPhase) {
  TwoToneRig rig(1000, 1000);
  rig.run(1, 1u);
  // The streaming thread runs a buffer while init() is between the two
  // generators (simulated: the second tone's pull runs one).
  bool once = true;
  TwoToneGenerator* gen = rig.gen.get();
  std::function<void(TData&)> tone2WithBuffer = [&](TData& out) {
    out = TData::ofInt(1000);
    if (once) {
      once = false;
      gen->process();
    }
  };
  rig.gen->tone2Freq = EventLink::toCallable(tone2WithBuffer);
  rig.gen->init();
  EXPECT_FALSE(once);
  const auto out = rig.run(2, 2u);
  EXPECT_NEAR(fitAmplitude(out, 1000.0, 0), 2.0 * kA, 2.0);
  EXPECT_EQ(out[0], 0.0);
}
