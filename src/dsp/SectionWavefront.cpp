#include "dsp/SectionWavefront.h"

#include <immintrin.h>

#include <cstdint>

// Each width's kernel is the same source compiled for that width's
// registers; only the kernels carry the wider target, never the program.

namespace orv {

namespace wave_sse2 {
constexpr int kLanes = 2;
constexpr int kMaxRegisters = 8;
#define kShiftMask (VL{1, 2})
#define kFloatRoundTrip(v) (VD(_mm_cvtps_pd(_mm_cvtpd_ps(__m128d(v)))))
#include "dsp/SectionWavefrontKernel.inl"
#undef kFloatRoundTrip
#undef kShiftMask
}  // namespace wave_sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace wave_avx2 {
constexpr int kLanes = 4;
constexpr int kMaxRegisters = 4;
#define kShiftMask (VL{3, 4, 5, 6})
#define kFloatRoundTrip(v) (VD(_mm256_cvtps_pd(_mm256_cvtpd_ps(__m256d(v)))))
#include "dsp/SectionWavefrontKernel.inl"
#undef kFloatRoundTrip
#undef kShiftMask
}  // namespace wave_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace wave_avx512 {
constexpr int kLanes = 8;
constexpr int kMaxRegisters = 4;
#define kShiftMask (VL{7, 8, 9, 10, 11, 12, 13, 14})
// The zero-masked forms with every lane selected: the same instructions,
// without the unset operand GCC 12 warns about in the plain forms.
#define kFloatRoundTrip(v) (VD(_mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, __m512d(v)))))
#include "dsp/SectionWavefrontKernel.inl"
#undef kFloatRoundTrip
#undef kShiftMask
}  // namespace wave_avx512
#pragma GCC pop_options

// Two sections per 128-bit register with AVX-512's encodings (three
// operands, 32 registers). The float32 round trip on the feedback chain
// takes about half as long in a 128-bit register as in a 256- or 512-bit
// one, whose narrowing crosses 128-bit lanes: a short cascade, which waits
// on that chain at every step, runs faster this way, while a long one needs
// the wide registers' throughput. On AVX2 CPUs short cascades take the SSE2
// kernel (16 registers suffice for them).
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
namespace wave_narrow512 {
constexpr int kLanes = 2;
constexpr int kMaxRegisters = 8;
#define kShiftMask (VL{1, 2})
#define kFloatRoundTrip(v) (VD(_mm_cvtps_pd(_mm_cvtpd_ps(__m128d(v)))))
#include "dsp/SectionWavefrontKernel.inl"
#undef kFloatRoundTrip
#undef kShiftMask
}  // namespace wave_narrow512
#pragma GCC pop_options

namespace {

// The longest cascades that still run faster two sections per register
// (measured on an AVX-512 machine: up to 10 sections with 32 registers, up
// to 5 with 16).
constexpr int kNarrowMostSectionsAvx512 = 10;
constexpr int kNarrowMostSectionsAvx2 = 5;

}  // namespace

void runSectionWavefront(SimdWidth width, std::span<const SectionLane> sections, std::span<BiquadState> state,
                         std::span<float> work) {
  const auto count = static_cast<int>(sections.size());
  const auto n = static_cast<int>(work.size());
  if (count == 0) return;
  switch (width) {
    case SimdWidth::Plain:  // the blocks call the plain loop themselves; a caller asking here gets SSE2
    case SimdWidth::Sse2:
      wave_sse2::runSections(sections.data(), state.data(), count, work.data(), n);
      break;
    case SimdWidth::Avx2:
      if (count <= kNarrowMostSectionsAvx2) {
        wave_sse2::runSections(sections.data(), state.data(), count, work.data(), n);
      } else {
        wave_avx2::runSections(sections.data(), state.data(), count, work.data(), n);
      }
      break;
    case SimdWidth::Avx512:
      if (count <= kNarrowMostSectionsAvx512) {
        wave_narrow512::runSections(sections.data(), state.data(), count, work.data(), n);
      } else {
        wave_avx512::runSections(sections.data(), state.data(), count, work.data(), n);
      }
      break;
  }
}

}  // namespace orv
