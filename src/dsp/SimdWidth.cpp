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
// bench_dsp, bench_tx and bench_rx: each kernel at every width in one run,
// the shortest block of each over two runs, on this project's 2-core
// machine (AMD EPYC, 512-bit registers at full width, about 3.4 GHz) while
// others were building (load average 8-9). SSE2 / AVX2 / AVX-512:
//   a 15-section wavefront (Butterworth order 30)   29 / 23 / 13.4 µs
//   the seven limiter bands                         139 / 99 / 54 µs
//   the notch and noise-reduction pair, order 50    383 / 241 / 186 µs
//   the compressor's frames (detector, law)         36 / 16 / 9.4 µs
// (the pair's widths differ in the weight update and, where the CPU has
// FMA, in the checked fused sums, which AVX2 and AVX-512 take and SSE2 does
// not; the pair's row is from a later run at load 8.6). AVX-512 won for
// each; a kernel that measures faster one width down takes AVX2 here. Every
// kernel gives the same bits at every width (the tests force each one), so
// the choice moves only the time.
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
