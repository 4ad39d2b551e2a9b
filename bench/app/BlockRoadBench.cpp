// The whole block road on one core, as the streaming thread runs it once
// per captured block: with every switch dark, and in the worst case (every
// switch lit, the adaptive filters at their largest order and delay, the
// seven-band limiter). Reported as real-time factor (audio seconds per
// second of the fast kernels' time) and CPU seconds per hour of audio, with
// the plain kernels' time and the ratio beside them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "PlainFast.h"
#include "app/System.h"
#include "dsp/SimdWidth.h"

using namespace orv;

namespace {

void fill(System& s, long block) {
  SampleBuffer& b = s.sampleBuffer();
  for (int f = 0; f < AudioEngine::kFramesPerBlock; ++f) {
    const double t = (block * AudioEngine::kFramesPerBlock + f) / 24000.0;
    b[2 * f] = static_cast<int>(12000 * std::sin(2 * 3.14159265 * 1000 * t) + 3000 * std::sin(2 * 3.14159265 * 1733 * t));
    b[2 * f + 1] = static_cast<int>(15000 * std::sin(2 * 3.14159265 * 450 * t) * std::sin(2 * 3.14159265 * 3 * t));
  }
}

void runRoad(benchmark::State& state, const char* settings, bool lightEverything) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(settings));
  if (lightEverything) {
    // The receive chain latches the adaptive filters' delays at its own
    // initialisation, which runs before the settings load; initialise it
    // again so the worst case really runs with delay 20.
    s->rx.init();
    for (Led* l : {&s->rx.notchLed, &s->rx.nbLed, &s->rx.nrLed, &s->rx.agcLed, &s->rx.micTestLed,
                   &s->tx.compressorLed, &s->tx.equaliserLed, &s->tx.gateLed, &s->tx.clipLed, &s->tx.twoToneLed,
                   &s->sidebandLed, &s->swapInputLed, &s->swapOutputLed, &s->testGenerator.lamp}) {
      l->click();
    }
  }
  // Plain kernels and fast kernels (the widest SIMD width) alternate on the
  // same system; their results are the same bit for bit.
  long block = 0;
  const SimdWidth widest = widestSimdWidth();
  bench::plainVersusFast(
      state, [&] { fill(*s, block++); },
      [&] {
        setActiveSimdWidth(SimdWidth::Plain);
        s->runBlock();
      },
      [&] {
        setActiveSimdWidth(widest);
        s->runBlock();
      });
  const double blockSeconds = double(AudioEngine::kFramesPerBlock) / AudioEngine::kSampleRate;
  const double audioSeconds = blockSeconds * double(state.iterations());
  state.SetItemsProcessed(state.iterations() * AudioEngine::kFramesPerBlock);
  state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["cpu_s_per_audio_hour"] =
      benchmark::Counter(audioSeconds / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockRoadAllDark(benchmark::State& state) {
  runRoad(state, "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n", false);
}

void BM_BlockRoadWorstCase(benchmark::State& state) {
  runRoad(state,
          "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
          "[NOTCH]\nOrder=50\nMu=1\nDelay=20\n[NR]\nOrder=50\nMu=1\nDelay=20\n"
          "[CLIP]\nCLLevel=500\nCLGain=10\nPhLimON=0\n",
          true);
}

}  // namespace

BENCHMARK(BM_BlockRoadAllDark)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BlockRoadWorstCase)->Unit(benchmark::kMicrosecond)->UseManualTime();
