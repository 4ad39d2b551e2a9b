#include <benchmark/benchmark.h>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "dsp/SmallBlocks.h"

using namespace orv;

// One 2048-frame block through a gain block on one channel, wired the way
// the chains wire it (pins on constants, the shared sample buffer).
static void BM_GainBlock2048(benchmark::State& state) {
  static SampleBuffer buf;
  for (int i = 0; i < 4096; ++i) buf[i] = (i * 7919) % 65535 - 32767;
  Constant frames = Constant::ofInt(2048), channel = Constant::ofInt(0), gain = Constant::ofReal(0.7);
  GainBlock g;
  g.samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
  g.frameCount = frames.var();
  g.channel = channel.var();
  g.gain = gain.var();
  for (auto _ : state) {
    g.process();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_GainBlock2048);
