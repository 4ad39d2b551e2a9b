/*
 * Tests a recursive sine oscillator, a mixer that multiplies a channel by successive sine values,
 * and a tone generator that writes or adds a scaled sine. Each block's pins are wired to settings
 * in a rig built on Rig. A test sets those settings, calls init, fills the interleaved buffer
 * (left at even index, right at odd) and calls process. It then compares each frame with the sine
 * at the start phase plus 2π·f/Fs·n, where n keeps counting across buffers so any loss of phase
 * between calls shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/SineMixer.h"
#include "dsp/ToneGenerator.h"
#include "support/Rig.h"

using namespace orv;
using namespace orv::test;

namespace {

// Defaults are 100 frames, kFs, 3000 Hz, left on, right off and phase 0 degrees. The constructor
// points each mixer pin at its setting, so the tests change a setting and then call init.
struct MixerRig : Rig {
  IntSetting frames{100}, rate{kFs}, freq{3000}, leftOn{1}, rightOn{0};
  RealSetting phase{0.0};
  SineMixer mixer;

  MixerRig() {
    mixer.frameCount = frames.var();
    mixer.sampleRate = rate.var();
    mixer.frequency = freq.var();
    mixer.phase = phase.var();
    mixer.leftOn = leftOn.var();
    mixer.rightOn = rightOn.var();
    mixer.samples = samples();
    mixer.done = done.link();
  }
};

// Holds no generator of its own: wire points any number of generators at the same settings and
// buffer, as the two-tone test needs.
struct ToneRig : Rig {
  IntSetting frames{100}, rate{kFs}, freq{1000}, leftOn{1}, rightOn{0};
  RealSetting amplitude{0.1}, phase{0.0};

  void wire(ToneGenerator& g) {
    g.frameCount = frames.var();
    g.sampleRate = rate.var();
    g.frequency = freq.var();
    g.amplitude = amplitude.var();
    g.phase = phase.var();
    g.leftOn = leftOn.var();
    g.rightOn = rightOn.var();
    g.samples = samples();
    g.done = done.link();
  }
};

// Within one unit of trunc(expected): the oscillator's rounding may land a
// value that is exactly an integer (0, ±10000) just below or above it.
void expectTruncatedNear(int got, double expected, const char* what, long n) {
  // For example, an expected 9999.99 truncates to 9999, and a got of 10000 still passes.
  EXPECT_LE(std::abs(got - std::trunc(expected)), 1.0)
      << what << " at frame " << n << ": expected " << expected;
}

}  // namespace

// Phase here is in radians (0.3), not degrees. A minute of samples with worst error under 1e-6 on
// both sine and cosine shows the recurrence drifts too little to need renormalising.
TEST(RecursiveOscillator, StaysOnTheSineForAMinuteWithoutRenormalising) {
  const OscillatorStep k = oscillatorStep(1000, kFs);
  RecursiveOscillator o = RecursiveOscillator::atPhase(0.3);
  double worst = 0.0;
  // n starts at 1 because step advances the state before the comparison.
  for (long n = 1; n <= 60L * kFs; ++n) {
    o.step(k);
    const double th = 0.3 + 2.0 * kPi * 1000.0 / kFs * static_cast<double>(n);
    worst = std::max({worst, std::abs(o.s - std::sin(th)), std::abs(o.c - std::cos(th))});
  }
  EXPECT_LT(worst, 1e-6);
}

TEST(SineMixer, MultipliesBySuccessiveSineValuesAcrossBuffers) {
  struct Row {
    int freq;
    double phaseDeg;
    int framesPerBuffer;
  };
  // Fs/4: factors 0, 1, 0, -1, ...; 3000 Hz with buffers that split the
  // period unevenly; a start phase on the left oscillator.
  const std::vector<Row> rows = {{6000, 0.0, 64}, {3000, 0.0, 100}, {3000, 0.0, 37}, {1234, 30.0, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.freq << " Hz phase " << row.phaseDeg << " buffers of "
                                    << row.framesPerBuffer);
    MixerRig r;
    r.freq = row.freq;
    r.phase = row.phaseDeg;
    r.frames = row.framesPerBuffer;
    r.mixer.init();
    long n = 0;
    // Five process calls with n never reset: any restart of the phase at a buffer boundary breaks
    // the match.
    for (int b = 0; b < 5; ++b) {
      r.fill(0, row.framesPerBuffer, 10000);
      r.mixer.process();
      for (int f = 0; f < row.framesPerBuffer; ++f, ++n) {
        // Degrees are converted to radians. For the 30° row, frame 0 expects 10000·sin(π/6) =
        // 5000.
        const double th = row.phaseDeg * kPi / 180.0 + 2.0 * kPi * row.freq / kFs * static_cast<double>(n);
        expectTruncatedNear(r.buf[2 * f], 10000.0 * std::sin(th), "left", n);
      }
    }
  }
}

// At kFs/4 each frame advances π/2, so an input of 10000 gives 0, 10000, 0, -10000, repeating.
TEST(SineMixer, FactorsAtFsOverFourAreZeroOneZeroMinusOne) {
  MixerRig r;
  r.freq = kFs / 4;
  r.frames = 8;
  r.mixer.init();
  r.fill(0, 8, 10000);
  r.mixer.process();
  const std::vector<int> got = r.get(0, 8);
  const std::vector<double> factor = {0, 1, 0, -1, 0, 1, 0, -1};
  for (int f = 0; f < 8; ++f) EXPECT_NEAR(got[f], 10000 * factor[f], 1.0) << f;
}

// With 0 Hz the factors stay constant. At 90°, left is 1234·sin 90° = 1234, while right stays at
// sin 0 = 0, showing it ignores the phase setting.
TEST(SineMixer, RightOscillatorAlwaysStartsAtPhaseZero) {
  struct Row {
    int freq;
    double phaseDeg;
    int left, right;  // expected constant outputs for a constant input of 1234
  };
  const std::vector<Row> rows = {{0, 0.0, 0, 0}, {0, 90.0, 1234, 0}};
  for (const Row& row : rows) {
    MixerRig r;
    r.freq = row.freq;
    r.phase = row.phaseDeg;
    r.rightOn = 1;
    r.mixer.init();
    for (int b = 0; b < 2; ++b) {
      r.fill(0, 100, 1234);
      r.fill(1, 100, 1234);
      r.mixer.process();
      EXPECT_EQ(r.get(0, 100), std::vector<int>(100, row.left)) << row.phaseDeg;
      EXPECT_EQ(r.get(1, 100), std::vector<int>(100, row.right)) << row.phaseDeg;
    }
  }
}

// A disabled channel keeps its input and does not advance its oscillator: n only grows on enabled
// passes. done fires on every process call, 4 in all.
TEST(SineMixer, DisabledChannelHoldsItsPhaseAndSettingsWaitForInit) {
  MixerRig r;
  r.frames = 10;
  r.mixer.init();
  long n = 0;
  auto runAndCheck = [&](bool enabled) {
    r.leftOn = enabled ? 1 : 0;
    r.fill(0, 50, 10000);
    r.mixer.process();
    for (int f = 0; f < 10; ++f) {
      if (!enabled) {
        EXPECT_EQ(r.buf[2 * f], 10000);
        continue;
      }
      expectTruncatedNear(r.buf[2 * f], 10000.0 * std::sin(2.0 * kPi * 3000 / kFs * static_cast<double>(n)),
                          "left", n);
      ++n;
    }
  };
  runAndCheck(true);
  runAndCheck(false);
  r.freq = 500;  // not latched until the next init
  r.frames = 50;
  runAndCheck(false);
  runAndCheck(true);  // continues at frame 10, still 3000 Hz, still 10 frames
  // fill wrote 50 frames, but only the 10 latched at init are processed.
  for (int f = 10; f < 50; ++f) EXPECT_EQ(r.buf[2 * f], 10000);
  EXPECT_EQ(r.done.count, 4);
}

// With phase 90° the start factor is 1, so every frame must equal its input: the factor holds
// instead of stepping by an amount divided by a zero rate.
TEST(SineMixer, SampleRateZeroHoldsTheStartValueInsteadOfProducingGarbage) {
  MixerRig r;
  r.rate = 0;
  r.phase = 90.0;
  r.mixer.init();
  r.fill(0, 100, 777);
  r.mixer.process();
  EXPECT_EQ(r.get(0, 100), std::vector<int>(100, 777));
}

// In Replace mode the right channel's 9999 is overwritten by 0.1·32767·sin, and the disabled left
// channel keeps 5. 77-frame buffers split the period unevenly.
TEST(ToneGenerator, WritesTheToneContinuouslyAcrossBuffers) {
  ToneRig r;
  ToneGenerator g(ToneMode::Replace);
  r.wire(g);
  r.leftOn = 0;
  r.rightOn = 1;
  r.frames = 77;
  g.init();
  long n = 0;
  for (int b = 0; b < 6; ++b) {
    r.fill(0, 77, 5);
    r.fill(1, 77, 9999);  // overwritten
    g.process();
    for (int f = 0; f < 77; ++f, ++n) {
      EXPECT_EQ(r.buf[2 * f], 5);
      expectTruncatedNear(r.buf[2 * f + 1],
                          0.1 * 32767.0 * std::sin(2.0 * kPi * 1000 / kFs * static_cast<double>(n)), "right",
                          n);
    }
  }
}

// At 0 Hz and 0° the added tone is 0, so 1000 stays. After re-init the phase restarts at frame 0:
// frame 0 expects 1000 + 16383.5·cos 0 = 17383.5, truncated to 17383.
TEST(ToneGenerator, AddingVariantAddsToWhatTheChannelHolds) {
  ToneRig r;
  ToneGenerator g(ToneMode::Add);
  r.wire(g);
  r.freq = 0;
  g.init();
  r.fill(0, 100, 1000);
  g.process();
  EXPECT_EQ(r.get(0, 100), std::vector<int>(100, 1000));

  r.freq = 2000;
  r.amplitude = 0.5;
  r.phase = 90.0;
  g.init();
  r.fill(0, 100, 1000);
  g.process();
  for (int f = 0; f < 100; ++f) {
    expectTruncatedNear(r.buf[2 * f], 1000.0 + 0.5 * 32767.0 * std::cos(2.0 * kPi * 2000 / kFs * f), "left",
                        f);
  }
}

// Both generators share one buffer: the first replaces and the second adds. Each init latches the
// frequency set just before it, so one plays 700 Hz and the other 1900 Hz. The sum is bounded by
// 2·3276.7 = 6553.4, and the tolerance of 2 allows one truncation per tone.
TEST(ToneGenerator, TwoTonesOfOneTenthNeverExceed6553) {
  ToneRig r;
  ToneGenerator first(ToneMode::Replace), second(ToneMode::Add);
  r.wire(first);
  r.wire(second);
  r.leftOn = 0;
  r.rightOn = 1;
  r.frames = 2048;
  r.freq = 700;
  first.init();
  r.freq = 1900;
  second.init();
  long n = 0;
  int peak = 0;
  for (int b = 0; b < 30; ++b) {
    first.process();
    second.process();
    for (int f = 0; f < 2048; ++f, ++n) {
      const int v = r.buf[2 * f + 1];
      peak = std::max(peak, std::abs(v));
      const double w = 2.0 * kPi / kFs * static_cast<double>(n);
      EXPECT_LE(std::abs(v - 0.1 * 32767.0 * (std::sin(700 * w) + std::sin(1900 * w))), 2.0) << n;
    }
  }
  EXPECT_LE(peak, 6553);
  EXPECT_GT(peak, 6400);  // the two tones do line up near their joint peak
}

// Five of b's pins are left unconnected, so b.init reads them in pin order from the chain: frames
// 64, rate kFs, 1500 Hz, amplitude 0.25, phase 45. Its output must match a, which reads the same
// values from wired settings.
TEST(ToneGenerator, InitTakesUnconnectedParametersFromTheIncomingChainInOrder) {
  ToneRig wired, chained;
  ToneGenerator a(ToneMode::Replace), b(ToneMode::Replace);
  wired.wire(a);
  chained.wire(b);
  wired.frames = 64;
  wired.freq = 1500;
  wired.amplitude = 0.25;
  wired.phase = 45.0;
  a.init();

  b.frameCount = DataPin{};
  b.sampleRate = DataPin{};
  b.frequency = DataPin{};
  b.amplitude = DataPin{};
  b.phase = DataPin{};
  TData ph = TData::ofReal(45.0), amp = TData::ofReal(0.25), fr = TData::ofInt(1500), fs = TData::ofInt(kFs),
        in = TData::ofInt(64);
  // The list is linked from its tail, so in → fs → fr → amp → ph gives the same order as the pins.
  amp.next = &ph;
  fr.next = &amp;
  fs.next = &fr;
  in.next = &fs;
  b.init(in);

  a.process();
  b.process();
  EXPECT_EQ(chained.get(0, 100), wired.get(0, 100));
}
