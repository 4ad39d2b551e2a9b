// Spectrum geometry: trace vertices, grid lines and label places, against
// the closed forms y = 1 + 0.333 * log10(|X| / 2500), x = x0 + c / 1024 and
// the grid's start-and-step positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "base/RealArray.h"
#include "display/SpectrumGeometry.h"
#include "engine/AudioEngine.h"
#include "engine/SpectrumAnalysis.h"
#include "support/EngineAnalysis.h"

namespace orv {
namespace {

// Height of a bin of magnitude |X|: 2500 on the top edge, 0.333 per 20 dB.
double expectedHeight(double magnitude) { return 1.0 + 0.333 * std::log10(magnitude / 2500.0); }

// A spectrum of 20001 zeros, as the engine's store holds from start-up on.
std::unique_ptr<RealArray> zeroSpectrum() {
  auto a = std::make_unique<RealArray>();
  for (std::int32_t i = 0; i < RealArray::kCapacity; ++i) a->add(TData::ofReal(0.0));
  return a;
}

void setBin(RealArray& a, std::int32_t bin, double re, double im) {
  a.set(TData::ofInt(2 * bin), TData::ofReal(re));
  a.set(TData::ofInt(2 * bin + 1), TData::ofReal(im));
}

TEST(SpectrumTrace, PlacesBinsAtTheirLevelInBothHalves) {
  // Vertex 2j is bin 4j at x0 + 8j/1024, vertex 2j+1 is bin 4j+1 at
  // x0 + (8j+3)/1024.
  struct Row {
    std::int32_t bin;
    double re, im;
    std::int32_t vertex;
    double xFromOffset;
    double magnitude;
  };
  const Row rows[] = {
      {0, 2500.0, 0.0, 0, 0.0, 2500.0},                 // on the top edge
      {1, 15.0, -20.0, 1, 3.0 / 1024, 25.0},            // -40 dB: y = 0.334
      {4, 0.0, 2.5, 2, 8.0 / 1024, 2.5},                // -60 dB: the middle
      {509, 0.0, -0.0025, 255, 1019.0 / 1024, 0.0025},  // -120 dB: the bottom edge, last vertex
      {128, 6000.0, 0.0, 64, 0.25, 6000.0},             // above the top edge
  };
  for (double x0 : {kReceiveTraceX, kTransmitTraceX}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "x0 " << x0 << " bin " << r.bin);
      auto spectrum = zeroSpectrum();
      setBin(*spectrum, r.bin, r.re, r.im);
      TraceVertices v;
      spectrumTrace(*spectrum, x0, v);
      EXPECT_FLOAT_EQ(v[r.vertex].x, static_cast<float>(x0 + r.xFromOffset));
      EXPECT_NEAR(v[r.vertex].y, expectedHeight(r.magnitude), 1e-6);
    }
  }
  auto spectrum = zeroSpectrum();
  setBin(*spectrum, 0, 2500.0, 0.0);
  TraceVertices left, right;
  spectrumTrace(*spectrum, kReceiveTraceX, left);
  spectrumTrace(*spectrum, kTransmitTraceX, right);
  EXPECT_EQ(left[0].x, -1.0f);
  EXPECT_EQ(left[0].y, 1.0f);
  EXPECT_EQ(right[0].x, 0.0f);
  EXPECT_EQ(right[0].y, 1.0f);
}

TEST(SpectrumTrace, HasTwoHundredFiftySixVerticesSpanningEachHalf) {
  auto spectrum = zeroSpectrum();
  for (std::int32_t k = 0; k < 512; ++k) setBin(*spectrum, k, 100.0 + k, 0.0);
  TraceVertices v;
  static_assert(std::tuple_size_v<TraceVertices> == 256);
  for (double x0 : {kReceiveTraceX, kTransmitTraceX}) {
    spectrumTrace(*spectrum, x0, v);
    for (std::int32_t j = 0; j < 128; ++j) {
      SCOPED_TRACE(j);
      ASSERT_FLOAT_EQ(v[2 * j].x, static_cast<float>(x0 + 8.0 * j / 1024));
      ASSERT_FLOAT_EQ(v[2 * j + 1].x, static_cast<float>(x0 + (8.0 * j + 3) / 1024));
      ASSERT_NEAR(v[2 * j].y, expectedHeight(100.0 + 4 * j), 1e-6);
      ASSERT_NEAR(v[2 * j + 1].y, expectedHeight(100.0 + 4 * j + 1), 1e-6);
    }
    EXPECT_FLOAT_EQ(v.back().x, static_cast<float>(x0 + 1019.0 / 1024));
  }
}

TEST(SpectrumTrace, ZeroBinsLeaveThroughTheBottomAtAFiniteHeight) {
  // All zero (before streaming), a short array (entries past its end read
  // 0), and zero bins between non-zero ones: every zero bin is a finite
  // vertex below the panel, so the line runs down and back without a gap.
  auto zeros = zeroSpectrum();
  RealArray empty;
  auto gaps = zeroSpectrum();
  for (std::int32_t k = 0; k < 512; k += 8) setBin(*gaps, k, 2500.0, 0.0);  // every other step
  TraceVertices v;
  for (const RealArray* a : {zeros.get(), &empty}) {
    spectrumTrace(*a, kReceiveTraceX, v);
    for (const Vertex2& p : v) {
      ASSERT_TRUE(std::isfinite(p.y));
      ASSERT_LT(p.y, -1.0f);
    }
  }
  spectrumTrace(*gaps, kTransmitTraceX, v);
  for (std::int32_t i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::isfinite(v[i].y));
    if (i % 4 == 0)
      EXPECT_EQ(v[i].y, 1.0f);
    else
      EXPECT_LT(v[i].y, -1.0f);
  }
}

TEST(SpectrumTrace, SkipsTheThirdAndFourthBinOfEveryFour) {
  // A tone exactly on bin 4j+2 or 4j+3 is not drawn itself.
  auto spectrum = zeroSpectrum();
  for (std::int32_t k = 0; k < 512; ++k)
    if (k % 4 >= 2) setBin(*spectrum, k, 2500.0, 2500.0);
  TraceVertices v;
  spectrumTrace(*spectrum, kReceiveTraceX, v);
  for (const Vertex2& p : v) ASSERT_LT(p.y, -1.0f);
}

TEST(SpectrumTrace, A1500HzToneThroughTheAnalysisPeaksAtAQuarterOfTheLeftHalf) {
  test::EngineAnalysis rig;
  AudioEngine* engine = rig.engine.get();
  SpectrumAnalysis* analysis = rig.analysis.get();
  std::int32_t* s = engine->stream().sampleBuffer().data();
  for (std::int32_t i = 0; i < AudioEngine::kFramesPerBlock; ++i) {
    s[2 * i] = static_cast<std::int32_t>(
        std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 1500.0 * i / AudioEngine::kSampleRate)));
    s[2 * i + 1] = 0;
  }
  analysis->analysisCopy();
  analysis->tick();

  TraceVertices left, right;
  spectrumTrace(analysis->store().leftArray(), kReceiveTraceX, left);
  spectrumTrace(analysis->store().rightArray(), kTransmitTraceX, right);
  const auto peak = std::max_element(left.begin(), left.end(), [](auto a, auto b) { return a.y < b.y; });
  // 1500 Hz is bin 1500 * 2048 / 24000 = 128, entry 256: x = -1 + 256/1024.
  EXPECT_FLOAT_EQ(peak->x, -0.75f);
  // Blackman-Harris keeps 0.35875 of the amplitude, split over bins 128 and
  // 2048-128.
  EXPECT_NEAR(peak->y, expectedHeight(16000.0 * 0.35875 / 2.0), 2e-3);
  for (const Vertex2& p : right) ASSERT_LT(p.y, -1.0f) << "silent right channel";
}

TEST(SpectrumGrid, LinesMarkWholeKilohertzAndTheLabelledLevels) {
  const SpectrumGrid g = spectrumGrid();
  for (std::int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    // Left half: x = -1 + c/1024 for entry c, at c * 24000 / 4096 Hz.
    EXPECT_NEAR((g.leftFrequencyX[k - 1] + 1.0) * 1024.0 * 24000.0 / 4096.0, 1000.0 * k, 0.01);
    // Right half: the same scale from x = 0.
    EXPECT_NEAR(g.rightFrequencyX[k - 1] * 1024.0 * 24000.0 / 4096.0, 1000.0 * (k - 1), 0.01);
    EXPECT_NEAR(g.levelY[k - 1], -1.0909 + 0.3636 * k, 1e-6);
  }
  // The left half's sixth line lies a hair left of the centre, the right
  // half's first exactly on it; the sixth level line is above the panel.
  EXPECT_LT(g.leftFrequencyX[5], 0.0f);
  EXPECT_GT(g.leftFrequencyX[5], -1e-6f);
  EXPECT_EQ(g.rightFrequencyX[0], 0.0f);
  EXPECT_GT(g.levelY[5], 1.0f);
  // Level L = 20 (y - 1) / 0.333 dB, from the bottom line up; labelled
  // -100 .. -20 dB.
  const double levels[] = {-103.7, -81.9, -60.1, -38.2, -16.4};
  for (std::int32_t k = 0; k < 5; ++k) EXPECT_NEAR(20.0 * (g.levelY[k] - 1.0) / 0.333, levels[k], 0.05);
}

TEST(SpectrumGrid, LabelsSitAtTheLeftEdgeBesideTheLevelLines) {
  struct Row {
    std::int32_t width, height;
    std::int32_t y[5];
  };
  // y = round(H - (y_n + 1) * H / 2), ties to even (12.5 -> 12, 84.5 -> 84).
  const Row rows[] = {{350, 100, {12, 31, 49, 67, 84}}, {700, 200, {25, 61, 98, 134, 169}}};
  const char* texts[] = {"-20dB", "-40dB", "-60dB", "-80dB", "-100dB"};
  for (const Row& r : rows) {
    const auto labels = dbLabels(r.width, r.height);
    for (std::int32_t n = 0; n < 5; ++n) {
      SCOPED_TRACE(testing::Message() << r.height << " " << n);
      EXPECT_EQ(labels[n].text, texts[n]);
      EXPECT_EQ(labels[n].x, 0);
      EXPECT_EQ(labels[n].y, r.y[n]);
    }
  }
}

}  // namespace
}  // namespace orv
