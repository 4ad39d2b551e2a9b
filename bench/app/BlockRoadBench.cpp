// The whole block road, as the streaming thread runs it once per captured
// block: with every switch dark, and in the worst case (every switch lit,
// the adaptive filters at their largest order and delay, the seven-band
// limiter), on one core; and the worst case as a recording is processed, on
// one and on two threads. Reported as real-time factor (audio seconds per
// second of the fast kernels' time) and CPU seconds per hour of audio, with
// the plain kernels' time and the ratio beside them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "PlainFast.h"
#include "app/BatchRoad.h"
#include "app/System.h"
#include "dsp/SimdWidth.h"

using namespace orv;

namespace {

void fill(System& s, long block) {
  SampleBuffer& b = s.sampleBuffer();
  for (int f = 0; f < AudioEngine::kFramesPerBlock; ++f) {
    const double t = (block * AudioEngine::kFramesPerBlock + f) / 24000.0;
    b[2 * f] = static_cast<int>(12000 * std::sin(2 * 3.14159265 * 1000 * t) +
                                3000 * std::sin(2 * 3.14159265 * 1733 * t));
    b[2 * f + 1] =
        static_cast<int>(15000 * std::sin(2 * 3.14159265 * 450 * t) * std::sin(2 * 3.14159265 * 3 * t));
  }
}

// What a front end shows: the window (and the live engine) everything,
// `process` nothing (no analysis copy, no meters' snapshot).
constexpr SystemShows kWindow{};
constexpr SystemShows kProcess{.spectrum = false, .meters = false};

std::unique_ptr<System> startedSystem(const char* settings, bool lightEverything, SystemShows shows) {
  auto s = std::make_unique<System>(shows);
  s->startUp(IniFile::parse(settings));
  if (lightEverything) {
    const ReceiveSwitches rx = s->rxSwitches();
    const TransmitSwitches tx = s->txSwitches();
    for (Led* l :
         {&rx.notch, &rx.nb, &rx.nr, &rx.agc, &rx.micTest, &tx.compressor, &tx.equaliser, &tx.gate, &tx.clip,
          &tx.twoTone, &s->sidebandLed, &s->swapInputLed, &s->swapOutputLed, &s->testGenerator().lamp}) {
      l->click();
    }
  }
  return s;
}

// `blocks`: how many blocks one iteration's manual time covers.
void countRealTime(benchmark::State& state, int blocks = 1) {
  const double blockSeconds = double(AudioEngine::kFramesPerBlock) / AudioEngine::kSampleRate;
  const double audioSeconds = blockSeconds * double(state.iterations()) * blocks;
  state.SetItemsProcessed(state.iterations() * blocks * AudioEngine::kFramesPerBlock);
  state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["cpu_s_per_audio_hour"] =
      benchmark::Counter(audioSeconds / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One block through `road` (the system's own, or a BatchRoad) with the
// plain kernels, or with the fast ones at the widths the program uses.
template <class Road>
auto blockAt(Road& road, SimdWidth w) {
  return [&road, w] {
    if (w == SimdWidth::Plain) {
      setActiveSimdWidth(w);
    } else {
      useMeasuredSimdWidths();
    }
    road.runBlock();
  };
}

void runRoad(benchmark::State& state, const char* settings, bool lightEverything, SystemShows shows) {
  std::unique_ptr<System> s = startedSystem(settings, lightEverything, shows);
  // Plain kernels and fast kernels (each at its measured width) alternate on the
  // same system; their results are the same bit for bit.
  long block = 0;
  const SimdWidth widest = widestSimdWidth();
  bench::plainVersusFast(
      state, [&] { fill(*s, block++); }, blockAt(*s, SimdWidth::Plain), blockAt(*s, widest));
  countRealTime(state);
}

const char* kWorstCase =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[NOTCH]\nOrder=50\nMu=1\nDelay=20\n[NR]\nOrder=50\nMu=1\nDelay=20\n"
    "[CLIP]\nCLLevel=500\nCLGain=10\nPhLimON=0\n";

const char* kUnityGains = "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n";

// Every switch dark, as the window's streaming thread runs it and as
// `process` runs it.
void BM_BlockRoadAllDark(benchmark::State& state) { runRoad(state, kUnityGains, false, kWindow); }
void BM_BlockRoadAllDarkProcess(benchmark::State& state) { runRoad(state, kUnityGains, false, kProcess); }

void BM_BlockRoadWorstCase(benchmark::State& state) { runRoad(state, kWorstCase, true, kWindow); }

// The worst case as orvane-cli process runs it, on one thread and on two
// (the notch/noise-reduction pair beside the rest of the road), on two
// systems side by side: each iteration runs a stretch of kStretch blocks
// through one and then through the other, timed whole and drained at its
// end (the pipeline hands a block back several calls after it took it, so a
// single call's time says little, and a worker left with blocks would work
// on them while the other variant is timed), each block's input copied in
// from a table made beforehand. The drain costs about one block's head and
// tail without the pair beside them per stretch.
// "second_thread" is one thread's mean over two threads'; the "best_"
// figures compare the shortest stretches, the road with the cores it
// wants. "on_worker" is the share of pairs the worker ran (the calling
// thread runs a pair the worker has not started when it needs the block);
// "default_threads" is what process would take now (by the load),
// "default_us" that variant's mean.
void BM_BlockRoadWorstCaseTwoThreads(benchmark::State& state) {
  constexpr int kStretch = 32;
  constexpr int kInputs = 32;
  constexpr int kSamples = 2 * AudioEngine::kFramesPerBlock;
  std::unique_ptr<System> one = startedSystem(kWorstCase, true, kProcess);
  std::unique_ptr<System> two = startedSystem(kWorstCase, true, kProcess);
  std::vector<std::int32_t> inputs(std::size_t{kInputs} * kSamples);
  for (long b = 0; b < kInputs; ++b) {
    fill(*one, b);
    std::copy_n(one->sampleBuffer().data(), kSamples, inputs.begin() + b * kSamples);
  }
  useMeasuredSimdWidths();
  BatchRoad oneThread(*one, 1);
  BatchRoad twoThreads(*two, 2);
  long block = 0;
  auto stretch = [&](System& s, BatchRoad& road) {
    return [&s, &road, &block, &inputs] {
      for (int k = 0; k < kStretch; ++k) {
        std::copy_n(inputs.begin() + ((block + k) % kInputs) * kSamples, kSamples, s.sampleBuffer().data());
        road.runBlock();
      }
      while (road.drain()) {
      }
    };
  };
  const auto t = bench::timeInTurn(
      state, [&] { block += kStretch; }, stretch(*one, oneThread), stretch(*two, twoThreads));
  auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
  const double one_us = t[0].meanUs / kStretch, two_us = t[1].meanUs / kStretch;
  state.counters["one_thread_us"] = one_us;
  state.counters["two_threads_us"] = two_us;
  state.counters["one_thread_best_us"] = t[0].bestUs / kStretch;
  state.counters["two_threads_best_us"] = t[1].bestUs / kStretch;
  state.counters["second_thread"] = ratio(one_us, two_us);
  state.counters["best_second_thread"] = ratio(t[0].bestUs, t[1].bestUs);
  const int defaultThreads = BatchRoad::defaultThreads();
  state.counters["default_threads"] = defaultThreads;
  state.counters["default_us"] = defaultThreads == 2 ? two_us : one_us;
  state.counters["on_worker"] =
      static_cast<double>(twoThreads.pairsOnWorker()) / double(state.iterations() * kStretch);
  countRealTime(state, kStretch);
}

}  // namespace

BENCHMARK(BM_BlockRoadAllDark)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BlockRoadAllDarkProcess)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BlockRoadWorstCase)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BlockRoadWorstCaseTwoThreads)->Unit(benchmark::kMicrosecond)->UseManualTime();
