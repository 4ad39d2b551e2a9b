/*
 * Checks TxBandPass against the analogue model bandPassMagnitude: tones inside the band must pass
 * at the predicted level, and tones outside it or inside an inverted band must fall to near
 * silence. BandPassRig wires the block's pins to the rig buffer, to constant rate and frame-count
 * pins and to two atomic band edges, and calls init last. Each test runs several blocks through
 * process so the filters settle before the last block is measured.
 */
#include <gtest/gtest.h>

#include <complex>

#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/TxBandPass.h"

using namespace orv;
using namespace orv::test;

namespace {

// |LP_30(f)·HP_30(f)| of the bilinear Butterworth designs: the analogue
// prototype at s = j·tan(πf/fs)/tan(πfc/fs), fifteen sections.
double bandPassMagnitude(double f, double low, double high) {
  // Builds a cascade of fifteen second-order sections at the prewarped ratio s. The s² numerator
  // turns each low-pass section into its high-pass mirror. At f = fc, s = j, and the cascade's
  // magnitude is 1/√2 (−3 dB).
  auto section = [&](double fc, bool highPass) {
    const std::complex<double> s(
        0.0, std::tan(std::numbers::pi * f / kFs) / std::tan(std::numbers::pi * fc / kFs));
    std::complex<double> h = 1.0;
    for (int m = 1; m <= 15; ++m) {
      // a = 2·sin((2m−1)π/60) places the poles of a 30th-order Butterworth response, two per
      // section.
      const double a = 2.0 * std::sin((2 * m - 1) * std::numbers::pi / 60.0);
      h *= (highPass ? s * s : 1.0) / (s * s + a * s + 1.0);
    }
    return h;
  };
  // The low-pass at the upper edge times the high-pass at the lower edge gives the band-pass.
  return std::abs(section(high, false) * section(low, true));
}

struct BandPassRig : Rig {
  std::unique_ptr<TxBandPass> bandPass = std::make_unique<TxBandPass>();
  // The edges live in the rig, so a test can store a new value and then call bandChanged.
  std::atomic<std::int32_t> low, high;

  BandPassRig(std::int32_t lowHz, std::int32_t highHz) : low(lowHz), high(highHz) {
    TxBandPass& b = *bandPass;
    b.samples = samplesOf(buf);
    b.sampleRate = pins.integer(kFs);
    b.frameCount = pins.integer(kFrames);
    b.bandLow = EventLink::toValue(low);
    b.bandHigh = EventLink::toValue(high);
    b.done = done.link();
    b.init();
  }
};

}  // namespace

TEST(TxBandPass, PassesTheBandAndStronglyAttenuatesOutsideIt) {
  struct Row {
    double f;
    bool passes;
  };
  for (const Row row :
       {Row{1000.0, true}, Row{300.0, true}, Row{2500.0, true}, Row{50.0, false}, Row{4000.0, false}}) {
    SCOPED_TRACE(row.f);
    BandPassRig rig(100, 3000);
    // The left channel holds a ramp that the check at the end of the loop requires to be
    // untouched.
    fillChannel(rig.buf, 0, kFrames, [](std::int32_t k) { return 11 * k - 9000; });
    // Four blocks let the filters settle, and only the last block is fitted.
    const SineRun run = streamSine(rig.buf, 1, row.f, 10000.0, 4, [&] { rig.bandPass->process(); });
    const double measured = fitAmplitude(run.last, row.f, run.firstFrame);
    const double expected = bandPassMagnitude(row.f, 100.0, 3000.0) * 10000.0;
    if (row.passes) {
      EXPECT_NEAR(measured, expected, 0.005 * expected + 3.0);
      EXPECT_NEAR(toDb(measured / 10000.0), 0.0, 0.1);
    } else {
      EXPECT_LT(measured, 3.0);  // below -70 dB
      EXPECT_LT(expected, 1.0);
    }
    for (std::int32_t k = 0; k < kFrames; ++k) ASSERT_EQ(rig.buf[2 * k], 11 * k - 9000);
    EXPECT_EQ(rig.done.count, 4);
  }
}

TEST(TxBandPass, LowEdgeAboveHighEdgeGivesNearSilence) {
  // TXmin 1000 over TXmax 500: every frequency meets one of the two steep
  // skirts.
  BandPassRig rig(1000, 500);
  Noise noise;
  std::int32_t peak = 0;
  for (int blk = 0; blk < 4; ++blk) {
    fillChannel(rig.buf, 1, kFrames, [&](std::int32_t) { return noise.next(20000); });
    rig.bandPass->process();
    // The first block holds the start-up transient, so it is left out of the peak.
    if (blk > 0) {
      for (std::int32_t v : channelOf(rig.buf, 1, kFrames)) peak = std::max(peak, std::abs(v));
    }
  }
  EXPECT_LE(peak, 20);  // below -60 dB of the input peak
}

TEST(TxBandPass, BandChangedRedesignsBothFilters) {
  BandPassRig rig(100, 3000);
  streamSine(rig.buf, 1, 1000.0, 10000.0, 2, [&] { rig.bandPass->process(); });
  rig.high = 600;
  rig.bandPass->bandChanged();
  const SineRun run = streamSine(rig.buf, 1, 1000.0, 10000.0, 3, [&] { rig.bandPass->process(); });
  // With the upper edge at 600 Hz, a 1000 Hz tone lies above the band. The model line confirms
  // that the design itself predicts less than 1.
  EXPECT_LT(fitAmplitude(run.last, 1000.0, run.firstFrame), 3.0);
  EXPECT_LT(bandPassMagnitude(1000.0, 100.0, 600.0) * 10000.0, 1.0);
}
