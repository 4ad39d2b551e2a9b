// Per-block cost of the transmit blocks on one 2048-frame block at
// 24000 Hz, and the compressor's static curve.
//
//   bench_tx --benchmark_filter='BM_(SevenBand|Phase|Compressor|Equaliser|TxBandPass)'
//   bench_tx --benchmark_filter=SevenBandLimiterPlainVsFast
//   bench_tx --benchmark_filter=StaticCurve
//
// Items are frames of the processed channel, so the rate reads as samples
// per second of the transmit channel (real time needs 24000/s).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "PlainFast.h"
#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "tx/Compressor.h"
#include "tx/Equaliser.h"
#include "tx/PhaseLimiter.h"
#include "tx/SevenBandLimiter.h"
#include "tx/TxBandPass.h"

namespace {

using namespace orv;

constexpr std::int32_t kFs = 24000;
constexpr std::int32_t kFrames = 2048;

struct Pins {
  std::deque<Constant> c;
  EventLink integer(std::int32_t v) {
    c.push_back(Constant::ofInt(v));
    return c.back().var();
  }
  EventLink real(double v) {
    c.push_back(Constant::ofReal(v));
    return c.back().var();
  }
};

// Speech-like right channel: a few tones and noise at about -12 dBFS.
void fillSpeechLike(SampleBuffer& b, std::int64_t firstFrame) {
  std::uint32_t s = static_cast<std::uint32_t>(firstFrame) * 2654435761u + 1u;
  for (std::int32_t k = 0; k < kFrames; ++k) {
    s = s * 1664525u + 1013904223u;
    const double t = static_cast<double>(firstFrame + k) / kFs;
    const double v = 3000.0 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                     2500.0 * std::sin(2 * std::numbers::pi * 730.0 * t) +
                     1500.0 * std::sin(2 * std::numbers::pi * 1900.0 * t) + static_cast<double>(s >> 20) -
                     2048.0;
    b[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::int32_t>(v);
  }
}

// The core's clock while the benchmark runs, in GHz: a chain of dependent
// additions (one cycle each), the fastest of a few short runs. The machine
// has no cycle counters to read, so cycles are this clock times the time.
double coreGhz() {
  using Clock = std::chrono::steady_clock;
  double best = 0.0;
  for (int rep = 0; rep < 5; ++rep) {
    std::uint64_t v = 0;
    constexpr std::int64_t kSteps = 2'000'000;
    const auto t0 = Clock::now();
    for (std::int64_t i = 0; i < kSteps; ++i)
      asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(v));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::max(best, 4.0 * kSteps / s * 1e-9);
  }
  return best;
}

// Runs the block on a fresh speech-like block per iteration. Counters: the
// shortest block (best_us: on a shared machine the block that had a core to
// itself) and, from it and the clock measured beside it, cycles per frame.
template <class Block>
void runBlocks(benchmark::State& state, SampleBuffer& buf, Block& block) {
  using Clock = std::chrono::steady_clock;
  std::int64_t frame = 0;
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    state.PauseTiming();
    fillSpeechLike(buf, frame);
    frame += kFrames;
    state.ResumeTiming();
    const auto t0 = Clock::now();
    block.process();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["best_us"] = best * 1e6;
  state.counters["cycles_per_frame"] = best * coreGhz() * 1e9 / kFrames;
}

// The limiter section with CLIP lit, on buf: the seven bands (phaseLimOn 0)
// or the phase limiter followed by the 3000 Hz low-pass (phaseLimOn 1).
std::unique_ptr<SevenBandLimiter> limiterSection(SampleBuffer& buf, Pins& p, std::int32_t phaseLimOn) {
  auto l = std::make_unique<SevenBandLimiter>();
  l->samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
  l->sampleRate = p.integer(kFs);
  l->frameCount = p.integer(kFrames);
  l->clipOn = p.integer(1);
  l->clipLevel = p.real(0.002);
  l->clipDrive = p.integer(4);
  l->phaseLimOn = p.integer(phaseLimOn);
  l->phaseLimLevel = p.real(0.002);
  l->phaseLimGain = p.integer(4);
  l->init();
  return l;
}

void runLimiterSection(benchmark::State& state, std::int32_t phaseLimOn) {
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  runBlocks(state, *buf, *limiterSection(*buf, p, phaseLimOn));
}

void BM_SevenBandLimiter(benchmark::State& state) { runLimiterSection(state, 0); }
BENCHMARK(BM_SevenBandLimiter);

// The seven bands per block: the elements one band after another (the
// plain width) against the bands as one kernel at each width, on the same
// speech-like block with every band clipping now and then.
void BM_SevenBandLimiterPlainVsFast(benchmark::State& state) {
  const SimdWidth width = bench::benchWidth(state);
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  auto input = std::make_unique<SampleBuffer>();
  fillSpeechLike(*input, 0);
  const std::unique_ptr<SevenBandLimiter> limiters[2] = {limiterSection(*buf, p, 0),
                                                         limiterSection(*buf, p, 0)};
  bench::plainVersusFast(
      state, [&] { std::copy_n(input->data(), SampleBuffer::kSize, buf->data()); },
      [&] {
        setActiveSimdWidth(SimdWidth::Plain);
        limiters[0]->process();
      },
      [&] {
        setActiveSimdWidth(width);
        limiters[1]->process();
      });
  useMeasuredSimdWidths();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_SevenBandLimiterPlainVsFast)->Apply(bench::everyWidth)->UseManualTime();

void BM_PhaseLimiterWithOutputLowPass(benchmark::State& state) { runLimiterSection(state, 1); }
BENCHMARK(BM_PhaseLimiterWithOutputLowPass);

void BM_PhaseLimiter(benchmark::State& state) {
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  auto l = std::make_unique<PhaseLimiter>();
  l->samples = EventLink::to<&SampleBuffer::samplesVar>(*buf);
  l->sampleRate = p.integer(kFs);
  l->frameCount = p.integer(kFrames);
  l->alwaysOn = p.integer(1);
  l->phaseLimLevel = p.real(0.002);
  l->phaseLimGain = p.integer(4);
  l->init();
  runBlocks(state, *buf, *l);
}
BENCHMARK(BM_PhaseLimiter);

void wireCompressor(CompressorBlock& c, SampleBuffer& buf, Pins& p, double tresh, double slope,
                    double attackMs, double releaseMs, double gain) {
  c.samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
  c.sampleRate = p.integer(kFs);
  c.frameCount = p.integer(kFrames);
  c.enable = p.integer(1);
  c.channel = p.integer(1);
  c.threshold = p.real(tresh);
  c.slope = p.real(slope);
  c.lookAhead = p.real(3.0);
  c.window = p.real(1.0);
  c.attack = p.real(attackMs);
  c.release = p.real(releaseMs);
  c.makeUpGain = p.real(gain);
  c.init();
}

void BM_Compressor(benchmark::State& state) {
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  auto c = std::make_unique<CompressorBlock>();
  wireCompressor(*c, *buf, p, 30.0, 80.0, 0.1, 300.0, 1.0);
  runBlocks(state, *buf, *c);
}
BENCHMARK(BM_Compressor);

// The compressor's frames without its pins, at each width: the block's
// arithmetic alone, the make-up gain a plain value instead of a pull
// through the pin (which the block does once per frame).
void BM_CompressorFrames(benchmark::State& state) {
  const SimdWidth width = bench::benchWidth(state);
  auto buf = std::make_unique<SampleBuffer>();
  std::vector<float> input(kFrames), x(kFrames);
  const CompressorParams p = compressorParams(kFs, 30.0, 80.0, 3.0, 1.0, 0.1, 300.0);
  double envelope = 0.0;
  std::int64_t frame = 0;
  setActiveSimdWidth(width);
  using Clock = std::chrono::steady_clock;
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    state.PauseTiming();
    fillSpeechLike(*buf, frame);
    frame += kFrames;
    for (std::int32_t k = 0; k < kFrames; ++k)
      x[static_cast<std::size_t>(k)] = static_cast<float>((*buf)[static_cast<std::size_t>(2 * k + 1)]);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    compressFrames(x, p, envelope, [] { return 1.0; });
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(x.data());
  }
  useMeasuredSimdWidths();
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["best_us"] = best * 1e6;
  state.counters["cycles_per_frame"] = best * coreGhz() * 1e9 / kFrames;
}
BENCHMARK(BM_CompressorFrames)->Apply(bench::everyWidth);

void BM_Equaliser(benchmark::State& state) {
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  auto e = std::make_unique<EqualiserBlock>();
  e->samples = EventLink::to<&SampleBuffer::samplesVar>(*buf);
  e->sampleRate = p.integer(kFs);
  e->frameCount = p.integer(kFrames);
  e->quality = p.real(2.0);
  e->leftEnable = p.integer(0);
  e->rightEnable = p.integer(1);
  for (std::size_t k = 0; k < kEqualiserBands; ++k)
    e->gains[k] = p.real(std::pow(10.0, (static_cast<double>(k) - 2.0) / 20.0));
  e->init();
  runBlocks(state, *buf, *e);
}
BENCHMARK(BM_Equaliser);

void BM_TxBandPass(benchmark::State& state) {
  Pins p;
  auto buf = std::make_unique<SampleBuffer>();
  auto b = std::make_unique<TxBandPass>();
  b->samples = EventLink::to<&SampleBuffer::samplesVar>(*buf);
  b->sampleRate = p.integer(kFs);
  b->frameCount = p.integer(kFrames);
  b->bandLow = p.integer(100);
  b->bandHigh = p.integer(3000);
  b->init();
  runBlocks(state, *buf, *b);
}
BENCHMARK(BM_TxBandPass);

// Static curve: a steady 1 kHz sine at the input level (peak, dBFS) against
// the output level (peak, dBFS), measured by a sine fit over the middle of
// the sixth buffer (away from the buffer edges, where the look-ahead window
// runs into the end of the buffer). Counters: in_dBFS, out_dBFS, gain_dB.
struct CurveSetting {
  double tresh, slope, attackMs, releaseMs, gain;
};
constexpr CurveSetting kCurveSettings[] = {
    {50.0, 50.0, 0.1, 300.0, 1.0},   // the window's defaults
    {20.0, 100.0, 0.1, 300.0, 1.0},  // low threshold, full slope
    {30.0, 80.0, 1.0, 500.0, 2.0},   // with make-up gain
};

double sineAmplitude(const SampleBuffer& b, std::int64_t firstFrame, std::int32_t from, std::int32_t to) {
  const double w = 2.0 * std::numbers::pi * 1000.0 / kFs;
  double sc = 0, s2 = 0, c2 = 0, sx = 0, cx = 0;
  for (std::int32_t k = from; k < to; ++k) {
    const double t = w * static_cast<double>(firstFrame + k);
    const double y = b[static_cast<std::size_t>(2 * k + 1)];
    s2 += std::sin(t) * std::sin(t);
    c2 += std::cos(t) * std::cos(t);
    sc += std::sin(t) * std::cos(t);
    sx += std::sin(t) * y;
    cx += std::cos(t) * y;
  }
  const double det = s2 * c2 - sc * sc;
  const double a = (sx * c2 - cx * sc) / det;
  const double c = (cx * s2 - sx * sc) / det;
  return std::hypot(a, c);
}

void BM_CompressorStaticCurve(benchmark::State& state) {
  const CurveSetting& s = kCurveSettings[state.range(0)];
  const double inDb = static_cast<double>(state.range(1));
  const double amplitude = 32767.0 * std::pow(10.0, inDb / 20.0);
  double outAmplitude = 0.0;
  for (auto _ : state) {
    Pins p;
    auto buf = std::make_unique<SampleBuffer>();
    auto c = std::make_unique<CompressorBlock>();
    wireCompressor(*c, *buf, p, s.tresh, s.slope, s.attackMs, s.releaseMs, s.gain);
    const double w = 2.0 * std::numbers::pi * 1000.0 / kFs;
    std::int64_t first = 0;
    for (int blk = 0; blk < 6; ++blk) {
      first = static_cast<std::int64_t>(blk) * kFrames;
      for (std::int32_t k = 0; k < kFrames; ++k) {
        (*buf)[static_cast<std::size_t>(2 * k + 1)] =
            static_cast<std::int32_t>(std::lround(amplitude * std::sin(w * static_cast<double>(first + k))));
      }
      c->process();
    }
    outAmplitude = sineAmplitude(*buf, first, 200, 1800);
  }
  state.counters["in_dBFS"] = inDb;
  state.counters["out_dBFS"] = 20.0 * std::log10(outAmplitude / 32767.0);
  state.counters["gain_dB"] = 20.0 * std::log10(outAmplitude / amplitude);
}
BENCHMARK(BM_CompressorStaticCurve)
    ->ArgsProduct({{0, 1, 2}, {-80, -70, -60, -50, -40, -30, -20, -10, -6, -3, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
