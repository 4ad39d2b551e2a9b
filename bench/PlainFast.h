#pragma once
// Plain kernel against fast kernel in one run: each iteration runs the plain
// variant and then the fast one on the same prepared input, times both, and
// reports both times and their ratio. The benchmark's own time (manual time)
// is the fast variant's; register it with ->UseManualTime().

#include <benchmark/benchmark.h>

#include <chrono>

#include "dsp/SimdWidth.h"

namespace orv::bench {

template <class Prepare, class Plain, class Fast>
void plainVersusFast(benchmark::State& state, Prepare prepare, Plain plain, Fast fast) {
  using Clock = std::chrono::steady_clock;
  double plainSeconds = 0.0, fastSeconds = 0.0;
  for (auto _ : state) {
    prepare();
    const auto t0 = Clock::now();
    plain();
    const auto t1 = Clock::now();
    prepare();
    const auto t2 = Clock::now();
    fast();
    const auto t3 = Clock::now();
    plainSeconds += std::chrono::duration<double>(t1 - t0).count();
    const double f = std::chrono::duration<double>(t3 - t2).count();
    fastSeconds += f;
    state.SetIterationTime(f);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = plainSeconds / n * 1e6;
  state.counters["fast_us"] = fastSeconds / n * 1e6;
  state.counters["ratio"] = fastSeconds > 0.0 ? plainSeconds / fastSeconds : 0.0;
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
