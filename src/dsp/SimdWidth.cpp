#include "dsp/SimdWidth.h"

#include <atomic>

namespace orv {

namespace {

SimdWidth detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SimdWidth::Avx512;
  if (__builtin_cpu_supports("avx2")) return SimdWidth::Avx2;
#endif
  return SimdWidth::Sse2;
}

std::atomic<SimdWidth>& active() {
  static std::atomic<SimdWidth> w{widestSimdWidth()};
  return w;
}

// Whether a test or benchmark set the width for every kernel.
std::atomic<bool>& forced() {
  static std::atomic<bool> f{false};
  return f;
}

// The width each kernel runs fastest at on a CPU with AVX-512, measured with
// bench_dsp, bench_tx and bench_rx (each kernel at every width in one run,
// the shortest of several blocks; 3.35 GHz, 2 cores, others busy): a
// 30-section wavefront 14 µs against 24 µs at AVX2, the seven limiter bands
// 57 µs against 111 µs, the notch and noise-reduction pair at order 50
// 0.33 ms against 0.36 ms. AVX-512 won for each; a kernel that measures
// faster one width down takes AVX2 here.
SimdWidth fastestOnAvx512(SimdKernel k) {
  switch (k) {
    case SimdKernel::SectionWavefront:
    case SimdKernel::LimiterBands:
    case SimdKernel::LmsWeights:
    case SimdKernel::CompressorGain:
      return SimdWidth::Avx512;
  }
  return SimdWidth::Avx512;
}

}  // namespace

SimdWidth widestSimdWidth() {
  static const SimdWidth w = detect();
  return w;
}

bool simdWidthSupported(SimdWidth w) { return static_cast<int>(w) <= static_cast<int>(widestSimdWidth()); }

SimdWidth activeSimdWidth() { return active().load(std::memory_order_relaxed); }

void setActiveSimdWidth(SimdWidth w) {
  active().store(simdWidthSupported(w) ? w : widestSimdWidth(), std::memory_order_relaxed);
  forced().store(true, std::memory_order_relaxed);
}

void useMeasuredSimdWidths() {
  active().store(widestSimdWidth(), std::memory_order_relaxed);
  forced().store(false, std::memory_order_relaxed);
}

SimdWidth kernelWidth(SimdKernel k) {
  const SimdWidth w = activeSimdWidth();
  if (forced().load(std::memory_order_relaxed) || w != SimdWidth::Avx512) return w;
  return fastestOnAvx512(k);
}

const char* simdWidthName(SimdWidth w) {
  switch (w) {
    case SimdWidth::Plain:
      return "plain";
    case SimdWidth::Sse2:
      return "SSE2";
    case SimdWidth::Avx2:
      return "AVX2";
    case SimdWidth::Avx512:
      return "AVX-512";
  }
  return "?";
}

}  // namespace orv
