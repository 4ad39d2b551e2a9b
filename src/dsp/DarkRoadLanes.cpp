#include "dsp/DarkRoadLanes.h"

#include <immintrin.h>

namespace orv {

namespace {

#pragma GCC push_options
#pragma GCC target("avx512f")

// The zero-masked forms with every lane selected: the same instructions,
// without the unset operand GCC 12 warns about in the plain forms.
constexpr __mmask16 kAll = 0xffff;
constexpr __mmask8 kAll8 = 0xff;

// gainSample() on eight samples (clampSample(truncToInt(s · gain))):
// clamping before the truncation gives the same as after, the limits being
// whole numbers; maxpd returns its second operand for a NaN, and the zero
// mask then turns a NaN product into 0 as truncToInt does.
inline __m256i gain8(__m256i s, __m512d gain) {
  const __m512d v = _mm512_mul_pd(_mm512_maskz_cvtepi32_pd(kAll8, s), gain);
  const __mmask8 ordered = _mm512_cmp_pd_mask(v, v, _CMP_ORD_Q);
  const __m512d c = _mm512_maskz_min_pd(kAll8, _mm512_maskz_max_pd(kAll8, v, _mm512_set1_pd(-32767.0)),
                                        _mm512_set1_pd(32767.0));
  return _mm512_maskz_cvttpd_epi32(kAll8, _mm512_maskz_mov_pd(ordered, c));
}

inline __m512i gain16(__m512i s, __m512d gain) {
  const __m256i low = gain8(_mm512_maskz_extracti64x4_epi64(kAll8, s, 0), gain);
  const __m256i high = gain8(_mm512_maskz_extracti64x4_epi64(kAll8, s, 1), gain);
  return _mm512_maskz_inserti64x4(kAll8, _mm512_castsi256_si512(low), high, 1);
}

// The write-back of sixteen values: Limited clamps (max first, so a NaN
// lands on -32767) and truncates; Plain truncates, cvttps2dq giving
// 0x80000000 for NaN and outside the int32 range, which the masks turn into
// INT32_MAX at or above 2^31 and into 0 for a NaN.
inline __m512i writeBack16(__m512 v, SampleWriteBack rule) {
  if (rule == SampleWriteBack::Limited)
    return _mm512_maskz_cvttps_epi32(
        kAll, _mm512_maskz_min_ps(kAll, _mm512_maskz_max_ps(kAll, v, _mm512_set1_ps(-32767.0f)),
                                  _mm512_set1_ps(32767.0f)));
  const __m512i t = _mm512_maskz_cvttps_epi32(kAll, v);
  const __mmask16 high = _mm512_cmp_ps_mask(v, _mm512_set1_ps(2147483648.0f), _CMP_GE_OQ);
  const __mmask16 ordered = _mm512_cmp_ps_mask(v, v, _CMP_ORD_Q);
  return _mm512_maskz_mov_epi32(ordered, _mm512_mask_mov_epi32(t, high, _mm512_set1_epi32(0x7fffffff)));
}

// The frames of sixteen from f that lie below n, as a lane mask; and the
// int32 lanes of the interleaved buffer they cover, in the first and the
// second sixteen.
struct Tail {
  __mmask16 frames, first, second;
  Tail(std::int32_t f, std::int32_t n) {
    const std::int32_t k = n - f >= 16 ? 16 : n - f;
    frames = static_cast<__mmask16>((1u << k) - 1);
    first = static_cast<__mmask16>(k >= 8 ? 0xffff : (1u << (2 * k)) - 1);
    second = static_cast<__mmask16>(k >= 16 ? 0xffff : k > 8 ? (1u << (2 * (k - 8))) - 1 : 0);
  }
};

// Frames [0, n) of channel `offset`, sixteen at a time (the last sixteen
// masked: nothing past frame n is read or written).
void loadWide(const std::int32_t* base, std::int32_t offset, float* work, std::int32_t n, bool withGain,
              double gain) {
  const __m512i pick =
      _mm512_add_epi32(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
                       _mm512_set1_epi32(offset));
  const __m512d g = _mm512_set1_pd(gain);
  for (std::int32_t f = 0; f < n; f += 16) {
    const Tail m(f, n);
    const std::int32_t* p = base + 2 * f;
    __m512i s = _mm512_permutex2var_epi32(_mm512_maskz_loadu_epi32(m.first, p), pick,
                                          _mm512_maskz_loadu_epi32(m.second, p + 16));
    if (withGain) s = gain16(s, g);  // within ±32767: exact as float32
    _mm512_mask_storeu_ps(work + f, m.frames,
                          _mm512_maskz_cvtepi32_ps(kAll, s));  // rounds to nearest like the plain load
  }
}

void storeWide(std::int32_t* base, std::int32_t offset, const float* work, std::int32_t n,
               SampleWriteBack rule, bool withGain, double gain) {
  const __m512d g = _mm512_set1_pd(gain);
  // Each value twice, so that the channel's lane of each frame gets it.
  const __m512i low = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
  const __mmask16 channel = offset == 0 ? 0x5555 : 0xaaaa;
  for (std::int32_t f = 0; f < n; f += 16) {
    const Tail m(f, n);
    __m512i v = writeBack16(_mm512_maskz_loadu_ps(m.frames, work + f), rule);
    if (withGain) v = gain16(v, g);
    std::int32_t* p = base + 2 * f;
    _mm512_mask_storeu_epi32(p, channel & m.first, _mm512_maskz_permutexvar_epi32(kAll, low, v));
    _mm512_mask_storeu_epi32(p + 16, channel & m.second, _mm512_maskz_permutexvar_epi32(kAll, high, v));
  }
}

#pragma GCC pop_options

}  // namespace

void loadRoadChannel(SimdWidth width, const SampleAccess& s, std::int32_t offset, std::span<float> work,
                     bool withGain, double gain) {
  const auto n = static_cast<std::int32_t>(work.size());
  // Every frame's both channels: the wide loads read the other one too.
  if (const std::int32_t* base = width == SimdWidth::Avx512 ? s.storageFor(0, 2 * n - 1) : nullptr) {
    loadWide(base, offset, work.data(), n, withGain, gain);
  } else if (withGain) {
    loadChannelAfterGain(s, offset, work, gain);
  } else {
    loadChannel(s, offset, work);
  }
}

void storeRoadChannel(SimdWidth width, const SampleAccess& s, std::int32_t offset,
                      std::span<const float> work, SampleWriteBack rule, bool withGain, double gain) {
  const auto n = static_cast<std::int32_t>(work.size());
  if (std::int32_t* base = width == SimdWidth::Avx512 ? s.storageFor(0, 2 * n - 1) : nullptr) {
    storeWide(base, offset, work.data(), n, rule, withGain, gain);
  } else if (withGain) {
    storeChannelBeforeGain(s, offset, work, rule, gain);
  } else {
    storeChannel(s, offset, work, rule);
  }
}

}  // namespace orv
