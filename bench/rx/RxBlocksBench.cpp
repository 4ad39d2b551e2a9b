#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "PlainFast.h"
#include "base/Elements.h"
#include "base/Numeric.h"
#include "base/SampleBuffer.h"
#include "rx/LmsNoiseReduction.h"
#include "rx/LmsNotch.h"
#include "rx/LmsReference.h"
#include "rx/LmsRig.h"
#include "rx/NoiseBlanker.h"
#include "rx/SegmentAgc.h"
#include "support/Signals.h"

using namespace orv;

namespace {

constexpr int kFrames = 2048;

// Two inputs for the predictor at order 50, delay 20: white noise of sigma
// 3000 at mu 0.5 stays where the fixed normaliser is stable (the guard only
// keeps its books), a 20000-peak tone at mu 1.0 is where the guard limits
// the step.
struct LmsLoad {
  std::vector<int> signal;
  double mu;
};
const LmsLoad& load(int which) {
  static const LmsLoad stable{test::toneInNoise(0, 0, 3000, kFrames), 0.5};
  static const LmsLoad loud{test::toneInNoise(20000, 1000, 100, kFrames), 1.0};
  return which == 0 ? stable : loud;
}

void fillLeft(SampleBuffer& buf, const std::vector<int>& s) {
  for (int f = 0; f < kFrames; ++f) buf[2 * f] = s[f];
}

// One 2048-frame block through the block, wired as the receive chain wires
// it. The input is restored before every call so each iteration sees the
// same signal (the copy is a few microseconds against the block's work).
template <class Block>
void lmsBlock(benchmark::State& state) {
  const LmsLoad& in = load(static_cast<int>(state.range(0)));
  auto rig = std::make_unique<test::LmsRig<Block>>();
  rig->setOrder(50);
  rig->delay = Constant::ofInt(20);
  rig->setMu(in.mu);
  rig->block.init();
  SampleBuffer& buf = rig->buf;
  Block& block = rig->block;
  for (auto _ : state) {
    fillLeft(buf, in.signal);
    block.process();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(state.range(0) == 0 ? "stable region" : "step limited");
}

// The predictor kernels alone, guarded against the plain fixed-normaliser
// recurrence, on the stable input: the difference is what the guard costs.
void lmsKernel(benchmark::State& state, LmsFlavour flavour) {
  static LmsPredictor predictor(LmsFlavour::Notch);
  predictor = LmsPredictor(flavour);
  const LmsLoad& in = load(0);
  std::vector<float> x(kFrames);
  const LmsPredictor::Taps taps = LmsPredictor::fitTaps(50, 20);
  for (auto _ : state) {
    std::copy(in.signal.begin(), in.signal.end(), x.begin());
    predictor.run(x, taps, in.mu);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void lmsReferenceKernel(benchmark::State& state, bool notch) {
  static test::LmsReference ref(true);
  ref = test::LmsReference(notch);
  const LmsLoad& in = load(0);
  std::vector<float> x(kFrames);
  for (auto _ : state) {
    std::copy(in.signal.begin(), in.signal.end(), x.begin());
    ref.run(x.data(), kFrames, 50, 20, in.mu);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Digital silence after a tone (the virtual capture device delivers
// nothing else): the noise reduction's leak takes its weights down into the
// subnormal range, where they stay (0.9995 times the smallest ones rounds
// back to the same value), and subnormal arithmetic is much slower on most
// processors. Nothing flushes subnormals to zero, as that would change the
// float32 results, so this is the figure the chain has to live with.
void BM_LmsNoiseReductionSilenceAfterTone(benchmark::State& state) {
  auto rig = std::make_unique<test::LmsRig<LmsNoiseReduction>>();
  rig->setOrder(50);
  rig->delay = Constant::ofInt(20);
  rig->block.init();
  SampleBuffer& buf = rig->buf;
  LmsNoiseReduction& block = rig->block;
  const std::vector<int> tone = test::toneInNoise(8000, 1000, 0, kFrames), silence(kFrames, 0);
  for (int i = 0; i < 12; ++i) {
    fillLeft(buf, tone);
    block.process();
  }
  for (int i = 0; i < 150; ++i) {  // about 13 s of silence: the weights have decayed for good
    fillLeft(buf, silence);
    block.process();
  }
  for (auto _ : state) {
    block.process();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_LmsNotch(benchmark::State& state) { lmsBlock<LmsNotch>(state); }
void BM_LmsNoiseReduction(benchmark::State& state) { lmsBlock<LmsNoiseReduction>(state); }
void BM_LmsNotchKernelGuarded(benchmark::State& state) { lmsKernel(state, LmsFlavour::Notch); }
void BM_LmsNotchKernelUnguarded(benchmark::State& state) { lmsReferenceKernel(state, true); }
void BM_LmsNoiseReductionKernelGuarded(benchmark::State& state) {
  lmsKernel(state, LmsFlavour::NoiseReduction);
}
void BM_LmsNoiseReductionKernelUnguarded(benchmark::State& state) { lmsReferenceKernel(state, false); }

// Blanker and AGC: one 2048-frame block in 8 segments, as the chain runs
// them, on a tone with impulses (the blanker cuts some, the AGC recovers).
template <class Block>
void segmentBlock(benchmark::State& state, Block& block, SampleBuffer& buf) {
  std::vector<int> s = test::toneInNoise(3000, 800, 500, kFrames);
  for (int f = 100; f < kFrames; f += 300) s[f] = 25000;
  Constant frames = Constant::ofInt(kFrames), channel = Constant::ofInt(0), enable = Constant::ofInt(1),
           segments = Constant::ofInt(8);
  block.samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
  block.frameCount = frames.var();
  block.channel = channel.var();
  block.enable = enable.var();
  block.segments = segments.var();
  for (auto _ : state) {
    fillLeft(buf, s);
    block.process();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_NoiseBlanker(benchmark::State& state) {
  static SampleBuffer buf;
  static NoiseBlanker block;
  Constant k = Constant::ofInt(10);
  block.threshold = k.var();
  segmentBlock(state, block, buf);
}

void BM_SegmentAgc(benchmark::State& state) {
  static SampleBuffer buf;
  static SegmentAgc block;
  Constant level = Constant::ofInt(20000), rate = Constant::ofInt(24000), seconds = Constant::ofReal(0.5);
  block.targetLevel = level.var();
  block.sampleRate = rate.var();
  block.time = seconds.var();
  segmentBlock(state, block, buf);
}

}  // namespace

// The notch and the noise reduction at order 50, delay 20 over one block:
// the plain kernels in turn (with the write-back between them) against the
// pair with its sliding histories, wide updates and interleaved sums.
void BM_LmsPairOrder50Delay20PlainVsFast(benchmark::State& state) {
  const SimdWidth width = bench::benchWidth(state);
  setActiveSimdWidth(width);
  const LmsLoad& in = load(0);
  auto plainNotch = std::make_unique<LmsPredictor>(LmsFlavour::Notch);
  auto plainNr = std::make_unique<LmsPredictor>(LmsFlavour::NoiseReduction);
  auto fastNotch = std::make_unique<LmsPredictor>(LmsFlavour::Notch);
  auto fastNr = std::make_unique<LmsPredictor>(LmsFlavour::NoiseReduction);
  const auto taps = LmsPredictor::fitTaps(50, 20);
  std::vector<float> x(kFrames);
  bench::plainVersusFast(
      state, [&] { std::copy(in.signal.begin(), in.signal.end(), x.begin()); },
      [&] {
        plainNotch->runPlain(x, taps, in.mu);
        for (float& v : x) v = static_cast<float>(truncToInt(clampSampleReal(v)));
        plainNr->runPlain(x, taps, in.mu);
      },
      [&] { LmsPredictor::runPair(*fastNotch, taps, in.mu, *fastNr, taps, in.mu, x); });
  state.SetItemsProcessed(state.iterations() * kFrames);
  useMeasuredSimdWidths();
}

BENCHMARK(BM_LmsPairOrder50Delay20PlainVsFast)->Apply(bench::everyWidth)->UseManualTime();
BENCHMARK(BM_LmsNotch)->Arg(0)->Arg(1);
BENCHMARK(BM_LmsNoiseReduction)->Arg(0)->Arg(1);
BENCHMARK(BM_LmsNoiseReductionSilenceAfterTone);
BENCHMARK(BM_LmsNotchKernelGuarded);
BENCHMARK(BM_LmsNotchKernelUnguarded);
BENCHMARK(BM_LmsNoiseReductionKernelGuarded);
BENCHMARK(BM_LmsNoiseReductionKernelUnguarded);
BENCHMARK(BM_NoiseBlanker);
BENCHMARK(BM_SegmentAgc);
