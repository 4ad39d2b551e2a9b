#include "tx/LimiterBands.h"

#include <immintrin.h>

// Each width's kernel is the same source compiled for that width's
// registers; only the kernels carry the wider target, never the program.
// The two conversions each width defines are spelled as intrinsics: GCC
// splits a generic 8-lane float-to-double conversion into halves.

namespace orv {

namespace bands_sse2 {
constexpr int kLanes = 2;
using VD = __m128d;
// The value stored as float32, back in double.
inline VD roundToF32(VD v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
// Truncated toward zero; |v| < 2^31, not NaN.
inline VD truncated(VD v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
// The same, stored as int32 at p.
inline void storeTruncated(VD v, std::int32_t* p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(v));
}
// Stored as float32 at p; loaded from there.
inline void storeF32(VD v, float* p) { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }
inline VD loadF32(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
#include "tx/LimiterBandsKernel.inl"
}  // namespace bands_sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace bands_avx2 {
constexpr int kLanes = 4;
using VD = __m256d;
inline VD roundToF32(VD v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
inline VD truncated(VD v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
inline void storeTruncated(VD v, std::int32_t* p) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(v));
}
inline void storeF32(VD v, float* p) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
inline VD loadF32(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
#include "tx/LimiterBandsKernel.inl"
}  // namespace bands_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace bands_avx512 {
constexpr int kLanes = 8;
using VD = __m512d;
// The zero-masking forms with every lane selected compile to the plain
// instructions; the unmasked forms trip GCC 12's uninitialised-value warning.
constexpr __mmask8 kAll = 0xFF;
inline VD roundToF32(VD v) { return _mm512_maskz_cvtps_pd(kAll, _mm512_maskz_cvtpd_ps(kAll, v)); }
inline VD truncated(VD v) { return _mm512_maskz_cvtepi32_pd(kAll, _mm512_maskz_cvttpd_epi32(kAll, v)); }
inline void storeTruncated(VD v, std::int32_t* p) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_cvttpd_epi32(kAll, v));
}
inline void storeF32(VD v, float* p) { _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(kAll, v)); }
inline VD loadF32(const float* p) { return _mm512_maskz_cvtps_pd(kAll, _mm256_loadu_ps(p)); }
#include "tx/LimiterBandsKernel.inl"
}  // namespace bands_avx512
#pragma GCC pop_options

void runLimiterBands(SimdWidth width, const LimiterBandsDesign& design, LimiterBandsState& state,
                     std::span<const float> driven, std::int32_t clipLimit, std::span<std::int32_t> sum,
                     std::span<std::int32_t> last) {
  const auto n = static_cast<int>(driven.size());
  switch (width) {
    case SimdWidth::Plain:  // the block runs its elements itself; a caller asking here gets SSE2
    case SimdWidth::Sse2:
      bands_sse2::runBands(design, state, driven.data(), n, clipLimit, sum.data(), last.data());
      break;
    case SimdWidth::Avx2:
      bands_avx2::runBands(design, state, driven.data(), n, clipLimit, sum.data(), last.data());
      break;
    case SimdWidth::Avx512:
      bands_avx512::runBands(design, state, driven.data(), n, clipLimit, sum.data(), last.data());
      break;
  }
}

}  // namespace orv
