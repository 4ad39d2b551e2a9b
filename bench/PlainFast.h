#pragma once
// Plain kernel against fast kernel in one run: each iteration runs the plain
// variant and then the fast one on the same prepared input, times both, and
// reports both times and their ratio. The benchmark's own time (manual time)
// is the fast variant's; register it with ->UseManualTime().

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <limits>

#include "dsp/SimdWidth.h"

namespace orv::bench {

// Mean and shortest time of one variant over a run, in microseconds. On a
// machine others share, the shortest is the run that had the cores it
// wanted.
struct VariantTime {
  double meanUs = 0.0;
  double bestUs = 0.0;
};

// Several variants on the same prepared input: each iteration prepares the
// input before every variant and times each one. The benchmark's own time
// (manual time) is the last variant's.
template <class Prepare, class... Variants>
std::array<VariantTime, sizeof...(Variants)> timeInTurn(benchmark::State& state, Prepare prepare,
                                                        Variants... variants) {
  using Clock = std::chrono::steady_clock;
  std::array<double, sizeof...(Variants)> total{};
  std::array<double, sizeof...(Variants)> best;
  best.fill(std::numeric_limits<double>::infinity());
  for (auto _ : state) {
    std::size_t k = 0;
    double last = 0.0;
    auto timeOne = [&](auto& run) {
      prepare();
      const auto t0 = Clock::now();
      run();
      last = std::chrono::duration<double>(Clock::now() - t0).count();
      total[k] += last;
      best[k] = std::min(best[k], last);
      ++k;
    };
    (timeOne(variants), ...);
    state.SetIterationTime(last);
  }
  const double n = static_cast<double>(state.iterations());
  std::array<VariantTime, sizeof...(Variants)> times;
  for (std::size_t k = 0; k < times.size(); ++k) times[k] = {total[k] / n * 1e6, best[k] * 1e6};
  return times;
}

template <class Prepare, class Plain, class Fast>
void plainVersusFast(benchmark::State& state, Prepare prepare, Plain plain, Fast fast) {
  const auto t = timeInTurn(state, prepare, plain, fast);
  state.counters["plain_us"] = t[0].meanUs;
  state.counters["fast_us"] = t[1].meanUs;
  state.counters["ratio"] = t[1].meanUs > 0.0 ? t[0].meanUs / t[1].meanUs : 0.0;
  // The shortest runs: on a machine others share, what each variant does
  // when it has a core to itself.
  state.counters["plain_best_us"] = t[0].bestUs;
  state.counters["fast_best_us"] = t[1].bestUs;
}

// The SIMD width a benchmark argument names; the label says which ran.
inline SimdWidth benchWidth(benchmark::State& state) {
  const auto w = static_cast<SimdWidth>(state.range(0));
  state.SetLabel(simdWidthName(w));
  return w;
}

// Registers a fast-kernel benchmark once per width this machine offers.
inline void everyWidth(benchmark::internal::Benchmark* b) {
  for (SimdWidth w : {SimdWidth::Sse2, SimdWidth::Avx2, SimdWidth::Avx512})
    if (simdWidthSupported(w)) b->Arg(static_cast<int>(w));
}

}  // namespace orv::bench
