// The width scaffold: compiles the kernel named by ORV_SIMD_KERNEL once per
// SIMD width, each inside its own namespace under that width's target, after
// the lane primitives of that width. See dsp/SimdLanes.h. Include it inside
// namespace orv, once per .cpp; it undefines ORV_SIMD_KERNEL. The namespaces
// are internal to the .cpp.
//
// What differs between the widths is only here: the lane count, the five
// conversions, the min and max instructions (lesser(a, b) is a < b ? a : b,
// greater(a, b) is a > b ? a : b, so either gives b where a lane holds a
// NaN) and the fused multiply-add (mulAddRoundedOnce: a·b + c rounded once,
// AVX-512's own instruction at eight lanes, lane by lane elsewhere), spelled
// as that width's intrinsics (GCC splits a generic 8-lane float-to-double
// conversion into halves). Everything else is written once in
// dsp/SimdLanePrimitives.inl. Each conversion is the plain IEEE one lane by
// lane: the float32 round trip rounds to nearest, the truncation is toward
// zero (for values inside the int32 range).

#ifndef ORV_SIMD_KERNEL
#error "define ORV_SIMD_KERNEL as the kernel's .inl before including dsp/SimdLanes.inl"
#endif

namespace {

namespace simd_sse2 {
constexpr int kLanes = 2;
inline __m128d roundToF32(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
inline __m128d truncated(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
inline void storeTruncated(__m128d v, std::int32_t* p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(v));
}
inline void storeF32(__m128d v, float* p) { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }
inline __m128d loadF32(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128d lesser(__m128d a, __m128d b) { return _mm_min_pd(a, b); }
inline __m128d greater(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
#include "dsp/SimdLanePrimitives.inl"
inline VD mulAddRoundedOnce(VD a, VD b, VD c) { return mulAddLaneByLane(a, b, c); }
#include ORV_SIMD_KERNEL
}  // namespace simd_sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace simd_avx2 {
constexpr int kLanes = 4;
inline __m256d roundToF32(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
inline __m256d truncated(__m256d v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
inline void storeTruncated(__m256d v, std::int32_t* p) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(v));
}
inline void storeF32(__m256d v, float* p) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
inline __m256d loadF32(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d lesser(__m256d a, __m256d b) { return _mm256_min_pd(a, b); }
inline __m256d greater(__m256d a, __m256d b) { return _mm256_max_pd(a, b); }
#include "dsp/SimdLanePrimitives.inl"
inline VD mulAddRoundedOnce(VD a, VD b, VD c) { return mulAddLaneByLane(a, b, c); }
#include ORV_SIMD_KERNEL
}  // namespace simd_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace simd_avx512 {
constexpr int kLanes = 8;
// The zero-masked forms with every lane selected: the same instructions,
// without the unset operand GCC 12 warns about in the plain forms.
constexpr __mmask8 kAllLanes = 0xff;
inline __m512d roundToF32(__m512d v) {
  return _mm512_maskz_cvtps_pd(kAllLanes, _mm512_maskz_cvtpd_ps(kAllLanes, v));
}
inline __m512d truncated(__m512d v) {
  return _mm512_maskz_cvtepi32_pd(kAllLanes, _mm512_maskz_cvttpd_epi32(kAllLanes, v));
}
inline void storeTruncated(__m512d v, std::int32_t* p) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_cvttpd_epi32(kAllLanes, v));
}
inline void storeF32(__m512d v, float* p) { _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(kAllLanes, v)); }
inline __m512d loadF32(const float* p) { return _mm512_maskz_cvtps_pd(kAllLanes, _mm256_loadu_ps(p)); }
inline __m512d lesser(__m512d a, __m512d b) { return _mm512_maskz_min_pd(kAllLanes, a, b); }
inline __m512d greater(__m512d a, __m512d b) { return _mm512_maskz_max_pd(kAllLanes, a, b); }
#include "dsp/SimdLanePrimitives.inl"
inline VD mulAddRoundedOnce(VD a, VD b, VD c) { return _mm512_fmadd_pd(a, b, c); }
#include ORV_SIMD_KERNEL
}  // namespace simd_avx512
#pragma GCC pop_options

// Two doubles per register with AVX-512's encodings: the SSE2 conversions,
// compiled as three-operand forms with 32 registers to use.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
namespace simd_avx512x2 {
constexpr int kLanes = 2;
inline __m128d roundToF32(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
inline __m128d truncated(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
inline void storeTruncated(__m128d v, std::int32_t* p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(v));
}
inline void storeF32(__m128d v, float* p) { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }
inline __m128d loadF32(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128d lesser(__m128d a, __m128d b) { return _mm_min_pd(a, b); }
inline __m128d greater(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
#include "dsp/SimdLanePrimitives.inl"
inline VD mulAddRoundedOnce(VD a, VD b, VD c) { return mulAddLaneByLane(a, b, c); }
#include ORV_SIMD_KERNEL
}  // namespace simd_avx512x2
#pragma GCC pop_options

}  // namespace

#undef ORV_SIMD_KERNEL
