// Spectrum analysis: window tables, the windowed 16-bit copy, and the
// published transform, checked against closed forms and a direct DFT written
// here from the definition.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "engine/AudioEngine.h"
#include "engine/Spectrum.h"
#include "engine/SpectrumAnalysis.h"
#include "support/EngineAnalysis.h"

namespace orv {
namespace {

// Frames per analysis block. Frame i sits interleaved at buffer index 2*i (left) and 2*i+1
// (right), so a block fills 4096 entries.
constexpr std::int32_t N = 2048;
constexpr double kPi = std::numbers::pi;

// ---- window tables --------------------------------------------------------

TEST(SpectrumWindowTable, MatchesTheClosedFormsAtTheEdgeAndTheCentre) {
  struct Row {
    std::int32_t type;
    double atZero, atCentre;
    const char* name;
  };
  // Each row is the closed form at index 0, where every cosine is 1, and at N/2, where cos(pi) =
  // -1 and cos(2pi) = 1. For example, Hamming gives 0.54 - 0.46 = 0.08 at the edge and 0.54 + 0.46
  // = 1 at the centre.
  const Row rows[] = {
      {1, 0.54 - 0.46, 0.54 + 0.46, "Хамминга"},
      {2, 0.0, 1.0, "Хеннинга"},
      {3, 0.42 - 0.5 + 0.08, 0.42 + 0.5 + 0.08, "Блэкмана"},
      {4, 0.35875 - 0.48829 + 0.14128 - 0.01168, 1.0, "Блэкмана-Харриса"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_NEAR(spectrumWindowWeight(r.type, 0, N), r.atZero, 1e-15);
    EXPECT_NEAR(spectrumWindowWeight(r.type, N / 2, N), r.atCentre, 1e-15);
    // Periodic: the division is by N, so w[N-i] = w[i] and w[N-1] != w[0].
    EXPECT_NEAR(spectrumWindowWeight(r.type, N - 5, N), spectrumWindowWeight(r.type, 5, N), 1e-15);
    EXPECT_EQ(spectrumWindowName(r.type), r.name);
  }
  // At the edge Blackman-Harris is 0.35875 - 0.48829 + 0.14128 - 0.01168 = 0.00006, which is small
  // but above zero.
  EXPECT_GT(spectrumWindowWeight(4, 0, N), 0.0) << "Blackman-Harris does not reach 0";
  // The four coefficients add up to exactly 1 at the centre, so this checks for equality rather
  // than nearness.
  EXPECT_EQ(spectrumWindowWeight(4, 1024, N), 1.0);
  // Types outside 1..4 (0, 5 and -1 here) all report the same name as the off setting.
  for (std::int32_t off : {0, 5, -1}) EXPECT_EQ(spectrumWindowName(off), "ОТКЛ.");
}

// ---- SpectrumWindow ---------------------------------------------------------

struct WindowRig {
  // The window's inputs read these Constants, so a test changes a setting by assigning `.data`.
  // Its name and done outputs land in lastName and done.
  std::unique_ptr<SampleBuffer> buf = std::make_unique<SampleBuffer>();
  std::unique_ptr<SpectrumWindow> window = std::make_unique<SpectrumWindow>();
  Constant frames = Constant::ofInt(N);
  Constant type = Constant::ofInt(4);
  Constant one = Constant::ofInt(1);
  std::string lastName;
  int done = 0;
  std::function<void(TData&)> onName = [this](TData& d) { lastName = std::string(d.string); };
  std::function<void(TData&)> onDone = [this](TData&) { ++done; };

  WindowRig() {
    SpectrumWindow& w = *window;
    w.frameCount = frames.var();
    w.windowType = type.var();
    w.leftEnable = one.var();
    w.rightEnable = one.var();
    w.samples = EventLink::to<&SampleBuffer::samplesVar>(*buf);
    w.name = EventLink::toCallable(onName);
    w.done = EventLink::toCallable(onDone);
    // select() takes in the window type and frame count. Tests that change either call select()
    // again before apply().
    w.select();
  }
  // Reads the window's analysis copy through a TData handle. at(i) returns entry i as an int.
  ArrayHandle& copy() {
    TData d;
    window->analysisCopy(d);
    return *d.array;
  }
  std::int32_t at(std::int32_t i) { return copy().get(TData::ofInt(i)).toInt(); }
};

TEST(SpectrumWindowCopy, HoldsTheLow16BitsOfTheTruncatedProduct) {
  WindowRig rig;
  rig.type.data = TData::ofInt(2);  // Hann: w[512] = 0.5, w[1024] = 1
  rig.window->select();
  SampleBuffer& b = *rig.buf;
  // Hann weight 1 at the centre leaves 40000, and its low 16 bits read 40000 - 65536 = -25536.
  b[2 * 1024] = 40000;   // out of range: wraps
  b[2 * 1024 + 1] = -3;  // * 1
  // Products are truncated toward zero, so -1.5 becomes -1, not -2.
  b[2 * 512] = -3;       // * 0.5 = -1.5 -> -1
  b[2 * 512 + 1] = 3;    // 1.5 -> 1
  b[2 * 100] = 20000;
  rig.window->apply();
  EXPECT_EQ(rig.done, 1);
  EXPECT_EQ(rig.at(2 * 1024), -25536);
  EXPECT_EQ(rig.at(2 * 1024 + 1), -3);
  EXPECT_EQ(rig.at(2 * 512), -1);
  EXPECT_EQ(rig.at(2 * 512 + 1), 1);
  const double w100 = 0.5 - 0.5 * std::cos(2.0 * kPi * 100 / N);
  EXPECT_EQ(rig.at(2 * 100), static_cast<std::int32_t>(20000 * w100));
  // The handle's set keeps the low 16 bits too.
  rig.copy().set(TData::ofInt(7), TData::ofInt(65537));
  // 65537 is 0x10001, so only the low bit survives and entry 7 reads 1.
  EXPECT_EQ(rig.at(7), 1);
}

// Every entry of the copy, for frame counts that end between and on the
// four-at-a-time steps: the sample times the table's weight, truncated and
// saturated as an int32, low 16 bits. Samples span the whole int32 range.
TEST(SpectrumWindowCopy, EveryEntryIsTheTruncatedWeightedSampleForAnyFrameCount) {
  for (const std::int32_t frames : {1, 5, 2047, 2048}) {
    SCOPED_TRACE(frames);
    WindowRig rig;
    rig.frames.data = TData::ofInt(frames);
    rig.type.data = TData::ofInt(2);
    rig.window->select();
    SampleBuffer& b = *rig.buf;
    const std::int32_t extremes[] = {2147483647, -2147483647 - 1, 40000, -40000, 32767, -32768, 3, -3};
    for (std::int32_t i = 0; i < SampleBuffer::kSize; ++i)
      b[static_cast<std::size_t>(i)] = i % 7 == 0 ? extremes[(i / 7) % 8] : (i * 7919) % 65536 - 32768;
    rig.window->apply();
    for (std::int32_t k = 0; k < 2 * frames; ++k) {
      const double product = static_cast<double>(b[static_cast<std::size_t>(k)]) * rig.window->weight(k / 2);
      // Clamping to the int32 range before truncating mirrors the saturation and keeps the int64
      // cast in range. The mask then keeps the low 16 bits, reread as signed.
      const double t = std::trunc(std::clamp(product, -2147483648.0, 2147483647.0));
      const auto want = static_cast<std::int16_t>(static_cast<std::int64_t>(t) & 0xffff);
      ASSERT_EQ(rig.at(k), want) << "entry " << k;
    }
  }
}

TEST(SpectrumWindowCopy, WindowOffKeepsTheLastCopyAndReportsItsName) {
  WindowRig rig;
  // The rig's default type 4 is reported as soon as the constructor selects it. At the centre its
  // weight 1 copies 1000 unchanged.
  EXPECT_EQ(rig.lastName, "Блэкмана-Харриса");
  (*rig.buf)[2 * 1024] = 1000;
  rig.window->apply();
  ASSERT_EQ(rig.at(2 * 1024), 1000);

  rig.type.data = TData::ofInt(0);
  rig.window->select();
  EXPECT_EQ(rig.lastName, "ОТКЛ.");
  EXPECT_TRUE(rig.window->isOff());
  (*rig.buf)[2 * 1024] = 5;
  rig.window->apply();
  // With the window off, apply() still fires done but leaves the copy alone, so entry 2048 keeps
  // 1000 instead of 5.
  EXPECT_EQ(rig.done, 2) << "done fires also with the window off";
  EXPECT_EQ(rig.at(2 * 1024), 1000);
}

TEST(SpectrumWindowCopy, ADisabledChannelKeepsItsPreviousValues) {
  WindowRig rig;
  (*rig.buf)[2 * 1024] = 11;
  (*rig.buf)[2 * 1024 + 1] = 22;
  rig.window->apply();
  // The enables are read by apply() without a new select(). Zeroing the shared constant turns off
  // both channels, and the copy keeps 11 and 22.
  rig.one.data = TData::ofInt(0);  // both enables now read 0
  (*rig.buf)[2 * 1024] = 33;
  rig.window->apply();
  EXPECT_EQ(rig.at(2 * 1024), 11);
  EXPECT_EQ(rig.at(2 * 1024 + 1), 22);
}

TEST(SpectrumWindowCopy, AReaderNeverSeesTwoBlocksMixed) {
  // The streaming thread windows block k (every sample = k); the reader
  // checks that each copy it takes is exactly one block's windowed values.
  WindowRig rig;
  // Weights are cached once so the reader can compare against k times w[i], truncated as the
  // window does.
  std::vector<double> w(N);
  for (std::int32_t i = 0; i < N; ++i) w[i] = rig.window->weight(i);
  std::atomic<bool> running{true};
  std::thread writer([&] {
    for (std::int32_t k = 1; k <= 3000; ++k) {
      for (std::int32_t j = 0; j < 2 * N; ++j) (*rig.buf)[j] = k;
      rig.window->apply();
    }
    running = false;
  });
  int mixed = 0, reads = 0;
  // `reads == 0` forces at least one read even if the writer has already finished.
  while (running || reads == 0) {
    ArrayHandle& c = rig.copy();
    // Entry 2*1024 has weight 1, so it gives the block number k directly. Every other entry must
    // then belong to that same k.
    const std::int32_t k = c.get(TData::ofInt(2 * 1024)).toInt();  // w[1024] = 1
    for (std::int32_t i = 0; i < N; ++i) {
      const std::int32_t expected = static_cast<std::int32_t>(k * w[i]);
      if (c.get(TData::ofInt(2 * i)).toInt() != expected ||
          c.get(TData::ofInt(2 * i + 1)).toInt() != expected) {
        ++mixed;
        break;
      }
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

// ---- the whole analysis beside the engine ---------------------------------

struct AnalysisRig : test::EngineAnalysis {
  int ready = 0;
  std::function<void(TData&)> onReady = [this](TData&) { ++ready; };

  AnalysisRig() { analysis->spectraReady = EventLink::toCallable(onReady); }
  // Writes go straight into the engine stream's sample buffer, which is what the analysis copy
  // reads.
  std::int32_t* samples() { return engine->stream().sampleBuffer().data(); }
  const RealArray& left() const { return analysis->store().leftArray(); }
  const RealArray& right() const { return analysis->store().rightArray(); }
  // One block through the analysis copy (as the block road does), then a
  // timer tick.
  void analyse() {
    // Without analysisCopy() a tick transforms whatever was copied before, which before any copy
    // is all zeros.
    analysis->analysisCopy();
    analysis->tick();
  }
};

// X[k] = (1/N) sum x[n] e^{+2 pi i nk/N}, directly.
std::vector<std::complex<double>> directDft(const std::vector<double>& x) {
  // The twiddle table is indexed by (j*k) % n, so each angle stays within one turn. The positive
  // exponent and the division by n match what the analysis is expected to publish.
  const std::size_t n = x.size();
  std::vector<std::complex<double>> twiddle(n);
  for (std::size_t m = 0; m < n; ++m) twiddle[m] = std::polar(1.0, 2.0 * kPi * static_cast<double>(m) / n);
  std::vector<std::complex<double>> X(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> acc = 0.0;
    for (std::size_t j = 0; j < n; ++j) acc += x[j] * twiddle[(j * k) % n];
    X[k] = acc / static_cast<double>(n);
  }
  return X;
}

// The type-4 weight recomputed in double, used to build the reference inputs.
double blackmanHarris(std::int32_t i) {
  const double a = 2.0 * kPi * i / N;
  return 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
}

TEST(SpectrumAnalysis, BeforeStreamingEveryTickPublishesAllZeroSpectraOf20001Entries) {
  AnalysisRig rig;
  for (int tick = 0; tick < 2; ++tick) rig.analysis->tick();
  EXPECT_EQ(rig.ready, 2);
  ASSERT_EQ(rig.left().size(), 20001);
  ASSERT_EQ(rig.right().size(), 20001);
  for (std::int32_t k = 0; k < 20001; ++k) {
    ASSERT_EQ(rig.left()[k], 0.0) << k;
    ASSERT_EQ(rig.right()[k], 0.0) << k;
  }
}

// At 24000 Hz over 2048 frames, 1500 Hz lands on bin 1500*2048/24000 = 128, and its mirror on 2048
// - 128 = 1920.
TEST(SpectrumAnalysis, A1500HzCosineGivesBins128And1920AndASilentRightSpectrum) {
  AnalysisRig rig;
  for (std::int32_t i = 0; i < N; ++i) {
    rig.samples()[2 * i] =
        static_cast<std::int32_t>(std::lround(32767.0 * std::cos(2.0 * kPi * 1500.0 * i / 24000.0)));
    rig.samples()[2 * i + 1] = 0;
  }
  rig.analyse();
  // A cosine of amplitude A splits into two bins of A/2, scaled by the window's mean 0.35875. Here
  // that is 32767*0.35875/2, about 5877.6.
  const double expected = 32767.0 * 0.35875 / 2.0;
  // Bin k is published interleaved: real part at 2k, imaginary part at 2k+1. So bin 128 sits at
  // 256 and 257.
  const double bin128 = std::hypot(rig.left()[256], rig.left()[257]);
  const double bin1920 = std::hypot(rig.left()[2 * 1920], rig.left()[2 * 1920 + 1]);
  EXPECT_NEAR(bin128, expected, expected * 0.002);
  EXPECT_NEAR(bin1920, expected, expected * 0.002);
  // Bin 500 is far from both peaks, where the window's leakage stays below 1.
  EXPECT_LT(std::hypot(rig.left()[2 * 500], rig.left()[2 * 500 + 1]), 1.0);
  // A silent right channel gives exactly zero in every entry.
  for (std::int32_t k = 0; k < 20001; ++k) ASSERT_EQ(rig.right()[k], 0.0) << k;
}

TEST(SpectrumAnalysis, AConstantGivesEntryZeroOfAboutTheWindowMean) {
  AnalysisRig rig;
  for (std::int32_t i = 0; i < N; ++i) rig.samples()[2 * i] = 1000;
  rig.analyse();
  // Each windowed value is truncated, so the mean sits up to 1 below 358.75.
  EXPECT_NEAR(rig.left()[0], 1000 * 0.35875, 1.0);
  EXPECT_LE(rig.left()[0], 1000 * 0.35875);
  EXPECT_NEAR(rig.left()[1], 0.0, 1e-3);
}

TEST(SpectrumAnalysis, PublishesTheDirectSumWithPlusSignAndOneOverNInterleaved) {
  AnalysisRig rig;
  std::vector<double> xl(N), xr(N);
  std::uint32_t seed = 7;
  for (std::int32_t i = 0; i < N; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Pseudo-random 16-bit left samples, taken from the high half of a linear congruential seed.
    const std::int32_t l = static_cast<std::int16_t>(seed >> 16);
    // A sine on the right: its imaginary part tells the exponent's sign.
    const std::int32_t r =
        static_cast<std::int32_t>(std::lround(20000.0 * std::sin(2.0 * kPi * 64.0 * i / N)));
    rig.samples()[2 * i] = l;
    rig.samples()[2 * i + 1] = r;
    // The reference inputs repeat the window's truncation, so both sides transform the same
    // integers.
    xl[i] = static_cast<std::int32_t>(l * blackmanHarris(i));
    xr[i] = static_cast<std::int32_t>(r * blackmanHarris(i));
  }
  rig.analyse();
  const auto XL = directDft(xl);
  const auto XR = directDft(xr);
  double worst = 0.0;
  for (std::int32_t k = 0; k < N; ++k) {
    worst = std::max(
        {worst, std::abs(rig.left()[2 * k] - XL[k].real()), std::abs(rig.left()[2 * k + 1] - XL[k].imag()),
         std::abs(rig.right()[2 * k] - XR[k].real()), std::abs(rig.right()[2 * k + 1] - XR[k].imag())});
  }
  EXPECT_LT(worst, 0.05) << "float32 transform against the double-precision sum";
  // e^{+...}: sin at bin 64 gives X[64] = +i A/2 (times the window's mean).
  EXPECT_GT(rig.right()[2 * 64 + 1], 3000.0);
  EXPECT_LT(rig.right()[2 * (N - 64) + 1], -3000.0);
  // Entries from 2N up to the array's end lie past the 2048 interleaved bins.
  for (std::int32_t k = 2 * N; k < 20001; ++k) ASSERT_EQ(rig.left()[k], 0.0) << "entries past 2N stay 0";
}

TEST(SpectrumAnalysis, WindowOffKeepsShowingTheLastWindowedBlock) {
  AnalysisRig rig;
  for (std::int32_t i = 0; i < N; ++i) rig.samples()[2 * i] = 1000;
  rig.analyse();
  const double before = rig.left()[0];
  Constant off = Constant::ofInt(0);
  // `off` outlives every use within this test. Reselecting type 0 stops the copy, so the -5000
  // block never reaches the transform.
  rig.analysis->window().windowType = off.var();
  rig.analysis->window().select();
  for (std::int32_t i = 0; i < N; ++i) rig.samples()[2 * i] = -5000;
  rig.analyse();
  EXPECT_EQ(rig.left()[0], before);
}

}  // namespace
}  // namespace orv
