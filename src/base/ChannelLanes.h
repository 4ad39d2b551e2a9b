#pragma once
// Four samples of one channel of the interleaved sample buffer (every other
// int32) in one SSE2 register. They are read and written one int32 at a
// time, never as a wider access: the other channel's entries may belong to
// another thread while both chains run at once.
//
// Callers check the bounds of the whole range once (SampleAccess::storageFor)
// and keep a plain loop for the frames left over and for builds without SSE2.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace orv::lanes {

inline __m128i loadEveryOther4(const std::int32_t* p) {
  const __m128i a = _mm_unpacklo_epi32(_mm_cvtsi32_si128(p[0]), _mm_cvtsi32_si128(p[2]));
  const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(p[4]), _mm_cvtsi32_si128(p[6]));
  return _mm_unpacklo_epi64(a, b);
}

inline void storeEveryOther4(std::int32_t* p, __m128i v) {
  p[0] = _mm_cvtsi128_si32(v);
  p[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
  p[4] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2));
  p[6] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3));
}

// The two int32 of the low half as doubles, and the two of the high half.
inline __m128d lowPair(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d highPair(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x0e)); }

// truncToInt() of two doubles, in the low two int32 lanes: cvttpd2dq
// truncates toward zero and gives 0x80000000 for NaN and anything outside
// the int32 range, which is already right below it; at or above 2^31 the
// mask turns it into INT32_MAX, and a NaN is masked to 0.
inline __m128i truncToInt2(__m128d v) {
  const __m128i t = _mm_cvttpd_epi32(v);
  const __m128i high = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(v, _mm_set1_pd(2147483648.0))), 0x08);
  const __m128i ordered = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpord_pd(v, v)), 0x08);
  return _mm_and_si128(_mm_xor_si128(t, high), ordered);
}

// Four results of two pairs, in order.
inline __m128i joinPairs(__m128i low, __m128i high) { return _mm_unpacklo_epi64(low, high); }

// The gain block's kernel (clampSample(truncToInt(s * gain))) on two samples
// at once. Clamping before the truncation gives the same as truncating and
// then clamping, because the limits are whole numbers; maxpd returns its
// second operand for a NaN, and the mask then turns a NaN into 0 as
// truncToInt does.
inline __m128i gainPair(__m128d s, __m128d gain) {
  const __m128d v = _mm_mul_pd(s, gain);
  __m128d c = _mm_max_pd(v, _mm_set1_pd(-32767.0));
  c = _mm_min_pd(c, _mm_set1_pd(32767.0));
  return _mm_cvttpd_epi32(_mm_and_pd(c, _mm_cmpord_pd(v, v)));
}

// The same on four samples.
inline __m128i gain4(__m128i s, __m128d gain) {
  return joinPairs(gainPair(lowPair(s), gain), gainPair(highPair(s), gain));
}

}  // namespace orv::lanes

#endif
