#pragma once
// How a SIMD kernel is written and chosen. A kernel is one source file (an
// .inl) written once against the lane primitives (dsp/SimdLanePrimitives.inl:
// VD/VF/VI/VL, splat, the float32 round trip, truncation, the write-back
// steps, lane loads and stores, the lane shift). Its .cpp compiles it once
// per width with the scaffold:
//
//   #define ORV_SIMD_KERNEL "dsp/MyKernel.inl"
//   #include "dsp/SimdLanes.inl"   // namespaces simd_sse2, simd_avx2, simd_avx512, simd_avx512x2
//
// and picks the compiled copy at run time from a WidthKernels table:
//
//   constexpr WidthKernels kRun{&simd_sse2::run, &simd_avx2::run, &simd_avx512::run, &simd_avx512x2::run};
//   kRun.at(kernelWidth(SimdKernel::Mine))(...);
//
// Only the kernels carry the wider targets, never the program: it is built
// for the x86-64 baseline (SSE2). Include this header at the top of the
// kernel's .cpp (it brings in what the scaffold needs), the scaffold inside
// namespace orv.

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "dsp/SimdWidth.h"

namespace orv {

// One kernel compiled at every width. avx512x2 is the AVX-512 encoding of
// two doubles per register (128-bit registers, 32 of them, three-operand
// forms): where a kernel waits on one lane's feedback chain, a 128-bit
// register's float32 round trip takes about half as long as a 512-bit one's,
// whose narrowing crosses 128-bit lanes.
template <class Fn>
struct WidthKernels {
  Fn sse2;
  Fn avx2;
  Fn avx512;
  Fn avx512x2;

  // The copy for a width the CPU supports. Plain gets the SSE2 copy: the
  // blocks run their plain loops themselves.
  Fn at(SimdWidth w) const {
    switch (w) {
      case SimdWidth::Avx2:
        return avx2;
      case SimdWidth::Avx512:
        return avx512;
      case SimdWidth::Plain:
      case SimdWidth::Sse2:
        break;
    }
    return sse2;
  }
};

}  // namespace orv
