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

}  // namespace

SimdWidth widestSimdWidth() {
  static const SimdWidth w = detect();
  return w;
}

bool simdWidthSupported(SimdWidth w) { return static_cast<int>(w) <= static_cast<int>(widestSimdWidth()); }

SimdWidth activeSimdWidth() { return active().load(std::memory_order_relaxed); }

void setActiveSimdWidth(SimdWidth w) {
  active().store(simdWidthSupported(w) ? w : widestSimdWidth(), std::memory_order_relaxed);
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
