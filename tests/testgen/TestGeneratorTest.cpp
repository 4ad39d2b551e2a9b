/*
 * Tests TestGenerator wired to a Rig the way the chains wire it. The first test lights the lamp
 * and checks that the left channel becomes the default tone over two blocks while the right
 * channel passes through unchanged. The second test drives sliders and typed entries. It checks
 * which edits restart the tone, how values are clamped, and what the text fields show afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "support/Rig.h"
#include "testgen/TestGenerator.h"

using namespace orv;
using namespace orv::test;

namespace {

struct GeneratorRig : Rig {
  std::unique_ptr<TestGenerator> gen = std::make_unique<TestGenerator>();

  // Every pin is linked before init() runs: samples, rate 24000, frames 2048 and the done counter.
  GeneratorRig() {
    gen->samples = samples();
    gen->sampleRate = pins.integer(kFs);
    gen->frameCount = pins.integer(kFrames);
    gen->done = done.link();
    gen->init();
  }
  // Left gets 111, which a lit generator must overwrite. Right gets a ramp from -2000 to 4141 that
  // differs on every frame, so any overwrite or shift of the right channel shows.
  void fillRight() {
    for (int f = 0; f < 2048; ++f) {
      buf[2 * f] = 111;
      buf[2 * f + 1] = 3 * f - 2000;
    }
  }
};

// The tone a replacing generator writes: trunc(A·sin(2π·F·n/Fs)).
int expectedSample(double hz, double amplitude, long n) {
  // Amplitude is a fraction of 32767: A = 0.1 peaks at trunc(3276.7) = 3276.
  return static_cast<int>(std::trunc(amplitude * 32767.0 * std::sin(2 * kPi * hz * n / 24000.0)));
}

}  // namespace

TEST(TestGenerator, LitLampReplacesTheLeftChannelWithTheDefaultTone) {
  GeneratorRig rig;
  rig.gen->lamp.click();
  long n = 0;
  for (int block = 0; block < 2; ++block) {
    rig.fillRight();
    rig.gen->process();
    int peak = 0;
    // n is not reset between blocks, so the second block checks that the tone continues its phase.
    for (int f = 0; f < 2048; ++f, ++n) {
      // Within one unit of the closed form (the recursive oscillator rounds).
      ASSERT_NEAR(rig.buf[2 * f], expectedSample(1000, 0.1, n), 1) << n;
      ASSERT_EQ(rig.buf[2 * f + 1], 3 * f - 2000);
      peak = std::max(peak, std::abs(rig.buf[2 * f]));
    }
    // At 1000 Hz the period is 24 samples; n = 6 gives sin(π/2) = 1 exactly, so the peak of 3276
    // is reached in each block.
    EXPECT_EQ(peak, 3276);
  }
}

TEST(TestGenerator, SlidersAndTypedNumbersRestartTheToneAtWhatTheyShow) {
  GeneratorRig rig;
  rig.gen->lamp.click();
  const auto restarts = rig.gen->restarts();
  // Position 1000 is full scale and is shown as "1".
  rig.gen->setAmplitudePosition(1000);
  EXPECT_EQ(rig.gen->amplitudeText(), "1");
  EXPECT_EQ(rig.gen->restarts(), restarts + 1);
  EXPECT_EQ(rig.gen->typeFrequency("2000"), EntryVerdict::Valid);
  EXPECT_EQ(rig.gen->restarts(), restarts + 2);
  EXPECT_EQ(rig.gen->frequencyPosition(), 2000);
  // Pending and refused entries leave the restart count unchanged, as the check below confirms.
  EXPECT_EQ(rig.gen->typeFrequency("-"), EntryVerdict::Pending);
  EXPECT_EQ(rig.gen->frequencyText(), "-");
  EXPECT_EQ(rig.gen->typeFrequency("-x"), EntryVerdict::Refused);
  EXPECT_EQ(rig.gen->frequencyText(), "-");  // the text just before the refused edit
  EXPECT_EQ(rig.gen->restarts(), restarts + 2);
  rig.gen->leaveFrequency();  // the field left shows what plays
  EXPECT_EQ(rig.gen->frequencyText(), "2000");
  EXPECT_EQ(rig.gen->restarts(), restarts + 2);
  EXPECT_EQ(rig.gen->typeAmplitude("7"), EntryVerdict::Valid);  // clamped to full scale
  EXPECT_EQ(rig.gen->amplitudePosition(), 1000);
  rig.gen->leaveAmplitude();
  EXPECT_EQ(rig.gen->amplitudeText(), "1");

  rig.gen->process();
  int peak = 0;
  for (int f = 0; f < 2048; ++f) {
    // f starts at 0 because the last restart began the new tone at phase zero.
    ASSERT_NEAR(rig.buf[2 * f], expectedSample(2000, 1.0, f), 1) << f;
    peak = std::max(peak, std::abs(rig.buf[2 * f]));
  }
  EXPECT_LE(peak, 32767);
  // Full scale may round one unit below 32767.
  EXPECT_GE(peak, 32766);

  rig.gen->setAmplitudePosition(0);     // clamped to 1: peak 32
  rig.gen->setFrequencyPosition(9000);  // clamped to 5000
  EXPECT_EQ(rig.gen->frequencyPosition(), 5000);
  rig.gen->process();
  int small = 0;
  for (int f = 0; f < 2048; ++f) small = std::max(small, std::abs(rig.buf[2 * f]));
  EXPECT_EQ(small, 32);
}
