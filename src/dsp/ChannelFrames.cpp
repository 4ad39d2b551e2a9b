#include "dsp/ChannelFrames.h"

#include <limits>

#include "base/ChannelLanes.h"
#include "base/Numeric.h"
#include "dsp/SmallBlocks.h"

namespace orv {

namespace {

// The write-back of one value, written the way the blocks specify it.
inline std::int32_t writeBack(float v, SampleWriteBack rule) {
  return rule == SampleWriteBack::Limited ? truncToInt(clampSampleReal(v)) : truncToInt(v);
}

#if defined(__SSE2__)
// Four write-backs at once, equal to writeBack() lane by lane. cvttps2dq
// truncates toward zero and gives 0x80000000 for NaN and for anything
// outside the int32 range; the masks put back what truncToInt gives there.
inline __m128i writeBack4(__m128 v, SampleWriteBack rule) {
  if (rule == SampleWriteBack::Limited) {
    // max first: maxps returns its second operand for a NaN, so a NaN lands
    // on -32767 like everything below it; then the upper limit.
    v = _mm_max_ps(v, _mm_set1_ps(-32767.0f));
    v = _mm_min_ps(v, _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(v);
  }
  const __m128i t = _mm_cvttps_epi32(v);
  // At or above 2^31 the result saturates to INT32_MAX: 0x80000000 ^ -1.
  const __m128i high = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
  const __m128i ordered = _mm_castps_si128(_mm_cmpord_ps(v, v));
  return _mm_and_si128(_mm_xor_si128(t, high), ordered);
}
#endif

}  // namespace

void loadChannel(const SampleAccess& s, std::int32_t offset, std::span<float> work) {
  const auto n = static_cast<std::int32_t>(work.size());
  if (const std::int32_t* p = s.storageFor(offset, 2 * (n - 1) + offset)) {
    p += offset;
    std::int32_t f = 0;
#if defined(__SSE2__)
    // cvtdq2ps rounds to nearest like the conversion below.
    for (; f + 4 <= n; f += 4) _mm_storeu_ps(&work[f], _mm_cvtepi32_ps(lanes::loadEveryOther4(p + 2 * f)));
#endif
    for (; f < n; ++f) work[f] = static_cast<float>(p[2 * f]);
    return;
  }
  for (std::int32_t f = 0; f < n; ++f) work[f] = static_cast<float>(s.get(2 * f + offset));
}

void storeChannel(const SampleAccess& s, std::int32_t offset, std::span<const float> work,
                  SampleWriteBack rule) {
  const auto n = static_cast<std::int32_t>(work.size());
  std::int32_t* p = s.storageFor(offset, 2 * (n - 1) + offset);
  if (!p) {
    for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + offset, writeBack(work[f], rule));
    return;
  }
  p += offset;
  std::int32_t f = 0;
#if defined(__SSE2__)
  for (; f + 4 <= n; f += 4) lanes::storeEveryOther4(p + 2 * f, writeBack4(_mm_loadu_ps(&work[f]), rule));
#endif
  for (; f < n; ++f) p[2 * f] = writeBack(work[f], rule);
}

}  // namespace orv

namespace orv {

void loadChannelAfterGain(const SampleAccess& s, std::int32_t offset, std::span<float> work, double gain) {
  const auto n = static_cast<std::int32_t>(work.size());
  if (const std::int32_t* p = s.storageFor(offset, 2 * (n - 1) + offset)) {
    p += offset;
    std::int32_t f = 0;
#if defined(__SSE2__)
    const __m128d g = _mm_set1_pd(gain);
    // The gained samples lie within ±32767: their float32 is exact.
    for (; f + 4 <= n; f += 4)
      _mm_storeu_ps(&work[f], _mm_cvtepi32_ps(lanes::gain4(lanes::loadEveryOther4(p + 2 * f), g)));
#endif
    for (; f < n; ++f) work[f] = static_cast<float>(gainSample(p[2 * f], gain));
    return;
  }
  for (std::int32_t f = 0; f < n; ++f) work[f] = static_cast<float>(gainSample(s.get(2 * f + offset), gain));
}

void storeChannelBeforeGain(const SampleAccess& s, std::int32_t offset, std::span<const float> work,
                            SampleWriteBack rule, double gain) {
  const auto n = static_cast<std::int32_t>(work.size());
  std::int32_t* p = s.storageFor(offset, 2 * (n - 1) + offset);
  if (!p) {
    for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + offset, gainSample(writeBack(work[f], rule), gain));
    return;
  }
  p += offset;
  std::int32_t f = 0;
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gain);
  for (; f + 4 <= n; f += 4)
    lanes::storeEveryOther4(p + 2 * f, lanes::gain4(writeBack4(_mm_loadu_ps(&work[f]), rule), g));
#endif
  for (; f < n; ++f) p[2 * f] = gainSample(writeBack(work[f], rule), gain);
}

}  // namespace orv
