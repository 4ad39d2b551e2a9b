#include <benchmark/benchmark.h>

#include "PlainFast.h"
#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "dsp/SimdWidth.h"
#include "dsp/SmallBlocks.h"

using namespace orv;

namespace {

// A gain block on one channel, wired the way the chains wire it (pins on
// constants, the shared sample buffer).
struct WiredGain {
  SampleBuffer buf;
  Constant frames = Constant::ofInt(2048), channel = Constant::ofInt(0), gain = Constant::ofReal(0.7);
  GainBlock g;

  WiredGain() {
    g.samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
    g.frameCount = frames.var();
    g.channel = channel.var();
    g.gain = gain.var();
    fill();
  }
  void fill() {
    for (int i = 0; i < 4096; ++i) buf[i] = (i * 7919) % 65535 - 32767;
  }
};

}  // namespace

// One 2048-frame block through a gain block on one channel.
static void BM_GainBlock2048(benchmark::State& state) {
  static WiredGain w;
  for (auto _ : state) {
    w.g.process();
    benchmark::DoNotOptimize(w.buf.data());
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_GainBlock2048);

// The same gain block with the reference loop (a bounds check per sample,
// one sample at a time) and with the fast one (bounds checked once, four
// samples at a time).
static void BM_GainBlockPlainVsFast(benchmark::State& state) {
  static WiredGain w;
  bench::plainVersusFast(
      state, [&] { w.fill(); },
      [&] {
        setActiveSimdWidth(SimdWidth::Plain);
        w.g.process();
      },
      [&] {
        useMeasuredSimdWidths();
        w.g.process();
      });
  useMeasuredSimdWidths();
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_GainBlockPlainVsFast)->UseManualTime();
