#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "rx/SpectralNoiseReduction.h"
#include "support/Rig.h"
#include "support/Signals.h"

using namespace orv;

namespace {

// One 2048-frame block of a tone in noise through the spectral noise
// reduction on its pins, as the receive chain wires it: eight frames, each a
// forward and an inverse 512-point transform and the per-bin tracker and
// gain. The target is at most 0.25 ms per block.
void BM_SpectralNoiseReduction(benchmark::State& state) {
  constexpr int kFrames = 2048;
  const std::vector<int> signal = test::toneInNoise(6000, 700, 2000, kFrames);
  auto rig = std::make_unique<test::Rig>();
  auto block = std::make_unique<SpectralNoiseReduction>();
  Constant frames = Constant::ofInt(kFrames), zero = Constant::ofInt(0),
           on = Constant::ofInt(SpectralNoiseReduction::kOn), reduction = Constant::ofInt(20);
  block->samples = rig->samples();
  block->frameCount = frames.var();
  block->channel = zero.var();
  block->enable = on.var();
  block->reduction = reduction.var();
  block->prepare();
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) rig->buf[2 * f] = signal[f];
    block->process();
    benchmark::DoNotOptimize(rig->buf.data());
  }
}

}  // namespace

BENCHMARK(BM_SpectralNoiseReduction)->Unit(benchmark::kMicrosecond);
