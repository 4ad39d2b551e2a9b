#pragma once
// Plain kernel against fast kernel in one run: each iteration runs the plain
// variant and then the fast one on the same prepared input, times both, and
// reports both times and their ratio. The benchmark's own time (manual time)
// is the fast variant's; register it with ->UseManualTime().

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>

#include "dsp/SimdWidth.h"

namespace orv::bench {

// Several variants on the same prepared input: each iteration prepares the
// input before every variant and times each one. Returns each variant's mean
// time in microseconds; the benchmark's own time (manual time) is the last
// variant's.
template <class Prepare, class... Variants>
std::array<double, sizeof...(Variants)> timeInTurn(benchmark::State& state, Prepare prepare, Variants... variants) {
  using Clock = std::chrono::steady_clock;
  std::array<double, sizeof...(Variants)> seconds{};
  for (auto _ : state) {
    std::size_t k = 0;
    double last = 0.0;
    auto timeOne = [&](auto& run) {
      prepare();
      const auto t0 = Clock::now();
      run();
      last = std::chrono::duration<double>(Clock::now() - t0).count();
      seconds[k++] += last;
    };
    (timeOne(variants), ...);
    state.SetIterationTime(last);
  }
  const double n = static_cast<double>(state.iterations());
  for (double& t : seconds) t = t / n * 1e6;
  return seconds;
}

template <class Prepare, class Plain, class Fast>
void plainVersusFast(benchmark::State& state, Prepare prepare, Plain plain, Fast fast) {
  const auto us = timeInTurn(state, prepare, plain, fast);
  state.counters["plain_us"] = us[0];
  state.counters["fast_us"] = us[1];
  state.counters["ratio"] = us[1] > 0.0 ? us[0] / us[1] : 0.0;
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
