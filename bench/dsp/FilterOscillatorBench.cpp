#include <benchmark/benchmark.h>

#include <vector>

#include "PlainFast.h"
#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "dsp/Butterworth.h"
#include "dsp/SineMixer.h"

using namespace orv;

// One 2048-frame block of one channel through an order-30 low-pass (15
// sections), wired the way the band-pass pairs are. Items are samples.
static void BM_ButterworthLowPassOrder30Block2048(benchmark::State& state) {
  static SampleBuffer buf;
  static ButterworthLowPass lp(FilterOutput::Limited);
  Constant cutoff = Constant::ofInt(3000), order = Constant::ofInt(30), rate = Constant::ofInt(24000),
           frames = Constant::ofInt(2048), on = Constant::ofInt(1), off = Constant::ofInt(0);
  lp.samples = EventLink::to<&SampleBuffer::samplesVar>(buf);
  lp.cutoff = cutoff.var();
  lp.order = order.var();
  lp.sampleRate = rate.var();
  lp.frameCount = frames.var();
  lp.leftOn = on.var();
  lp.rightOn = off.var();
  lp.design();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 4096; ++i) buf[i] = (i * 7919) % 65535 - 32767;
    state.ResumeTiming();
    lp.process();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_ButterworthLowPassOrder30Block2048);

// The order-30 low-pass kernel alone (15 sections over one 2048-frame
// channel): the plain section loop against the wavefront at each width.
static void BM_ButterworthOrder30PlainVsWavefront(benchmark::State& state) {
  const SimdWidth width = bench::benchWidth(state);
  const ButterworthDesign d = designButterworth(FilterKind::LowPass, 3000, 30, 24000);
  const auto sections = std::span(d.section).first(15);
  std::vector<BiquadState> plainState(15), fastState(15);
  std::vector<float> input(2048), work(2048);
  for (int i = 0; i < 2048; ++i) input[i] = static_cast<float>((i * 7919) % 65535 - 32767);
  bench::plainVersusFast(
      state, [&] { work = input; },
      [&] { runButterworthSections(FilterKind::LowPass, sections, plainState, work); },
      [&] { runButterworthWavefront(width, FilterKind::LowPass, sections, fastState, work); });
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_ButterworthOrder30PlainVsWavefront)->Apply(bench::everyWidth)->UseManualTime();

// Both chains' band-passes (30 sections each: low-pass, write-back,
// high-pass) over one 2048-frame channel each: one after the other, and as
// one pass with both cascades side by side in the lanes. The widths without
// a two-cascade pass run them in turn both times.
static void BM_TwoBandPassesInTurnVsOnePass(benchmark::State& state) {
  const SimdWidth width = bench::benchWidth(state);
  const auto bandPass = [](int low, int high, SampleWriteBack rule) {
    const ButterworthDesign lp = designButterworth(FilterKind::LowPass, high, 30, 24000);
    const ButterworthDesign hp = designButterworth(FilterKind::HighPass, low, 30, 24000);
    std::vector<SectionLane> lanes;
    for (int k = 0; k < 15; ++k) lanes.push_back(butterworthLane(FilterKind::LowPass, lp.section[k]));
    for (int k = 0; k < 15; ++k) lanes.push_back(butterworthLane(FilterKind::HighPass, hp.section[k]));
    lanes[15].input = writeBackInput(rule);
    return lanes;
  };
  const std::vector<SectionLane> rx = bandPass(300, 2700, SampleWriteBack::Limited);
  const std::vector<SectionLane> tx = bandPass(200, 2800, SampleWriteBack::Plain);
  std::vector<BiquadState> rxState(30), txState(30);
  std::vector<float> input(2048), a(2048), b(2048);
  for (int i = 0; i < 2048; ++i) input[i] = static_cast<float>((i * 7919) % 65535 - 32767);
  bench::plainVersusFast(
      state,
      [&] {
        a = input;
        b = input;
      },
      [&] {
        runSectionWavefront(width, rx, rxState, a);
        runSectionWavefront(width, tx, txState, b);
      },
      [&] { runTwoSectionWavefronts(width, rx, rxState, a, tx, txState, b); });
  state.SetItemsProcessed(state.iterations() * 2 * 2048);
}
BENCHMARK(BM_TwoBandPassesInTurnVsOnePass)->Apply(bench::everyWidth)->UseManualTime();

// One step of the rotation recurrence. Items are steps.
static void BM_RecursiveOscillatorStep(benchmark::State& state) {
  const OscillatorStep k = oscillatorStep(1000, 24000);
  RecursiveOscillator o = RecursiveOscillator::atPhase(0.0);
  for (auto _ : state) {
    o.step(k);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecursiveOscillatorStep);
