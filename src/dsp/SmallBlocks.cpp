/*
 * Stateless per-call blocks over one channel of the interleaved int32 buffer: gain, clip, route
 * switch and channel copy. Each one reads its pins and clamps the frame count. Where storageFor()
 * yields direct storage it loops on the raw pointer; otherwise it uses get/set. Each fires its
 * done or route event whether or not an array was obtained.
 */
#include "dsp/SmallBlocks.h"

#include "base/ChannelLanes.h"
#include "base/Numeric.h"
#include "dsp/DarkRoad.h"
#include "dsp/SimdWidth.h"

namespace orv {

std::int32_t gainSample(std::int32_t s, double gain) {
  // Example: 20000 × 2.0 = 40000, clamped to 32767. Also −3 × 0.5 = −1.5, truncated to −1.
  return clampSample(truncToInt(static_cast<double>(s) * gain));
}

void gainChannel(std::int32_t* samples, std::int32_t n, double gain) {
  std::int32_t f = 0;
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gain);
  // Four frames per iteration. The scalar loop after it takes the rest, so n = 10 runs 8 frames
  // vectorised and 2 plain.
  for (; f + 4 <= n; f += 4) {
    std::int32_t* p = samples + 2 * f;
    lanes::storeEveryOther4(p, lanes::gain4(lanes::loadEveryOther4(p), g));
  }
#endif
  for (; f < n; ++f) samples[2 * f] = gainSample(samples[2 * f], gain);
}

void gainPass(const SampleAccess& s, std::int32_t offset, std::int32_t n, double gain) {
  // The last index the pass touches is 2(n−1)+offset. Storage is only used when the whole span is
  // covered.
  std::int32_t* storage = s.storageFor(offset, 2 * (n - 1) + offset);
  // At the Plain width the reference loop runs even on direct storage.
  if (storage && activeSimdWidth() != SimdWidth::Plain) {
    gainChannel(storage + offset, n, gain);
    return;
  }
  // The reference loop, also for arrays that are not plain storage or
  // frames reaching past the array.
  for (std::int32_t f = 0; f < n; ++f) {
    const std::int32_t i = 2 * f + offset;
    s.set(i, gainSample(s.get(i), gain));
  }
}

void GainBlock::process(TData in) {
  const std::int32_t ch = readIntParam(in, channel, 0);
  // The tables behind the buffer hold at most kMaxFrames frames.
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  ArrayHandle* array = road ? road->arrayQuietly(samples) : readArrayParam(samples);
  const double g = readRealParam(in, gain, 0.0);
  if (array) {
    const std::int32_t c = channelOffset(ch);
    // When the road accepts the gain, the pass here is skipped; otherwise it runs at once.
    if (!(road && road->deferGain(*array, c, n, g))) gainPass(SampleAccess(*array), c, n, g);
  }
  // The gain is reported even when no array was obtained.
  fire(done, TData::ofReal(g));
}

void ClipBlock::process(TData in) {
  const std::int32_t ch = readIntParam(in, channel, 0);
  // The tables behind the buffer hold at most kMaxFrames frames.
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  ArrayHandle* array = readArrayParam(samples);
  const double lim = readRealParam(in, limit, 0.0);
  // Example: limit 0.5 gives level 16383.5, and L becomes 16383.
  const double level = lim * 32767.0;
  if (array) {
    SampleAccess s(*array);
    const std::int32_t c = channelOffset(ch);
    const std::int32_t L = truncToInt(level);
    // The upper test comes first; with L < 0 both apply in this order.
    const auto clip = [L](std::int32_t v) {
      if (v > L) v = L;
      if (v < -L) v = -L;
      return v;
    };
    if (std::int32_t* p = s.storageFor(c, 2 * (n - 1) + c)) {
      for (std::int32_t f = 0; f < n; ++f) p[2 * f + c] = clip(p[2 * f + c]);
    } else {
      for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + c, clip(s.get(2 * f + c)));
    }
  }
  // Fires the unrounded level, not L.
  fire(done, TData::ofReal(level));
}

void RouteSwitch::select(TData in) {
  const std::int32_t r = readIntParam(in, route, 0);
  // Any route other than 0 or 1 fires nothing.
  if (r == 0) {
    fire(out0);
  } else if (r == 1) {
    fire(out1);
  }
}

void ChannelCopy::process(TData in) {
  const std::int32_t m = readIntParam(in, mode, 0);
  if (m == 1 || m == 2) {
    // The tables behind the buffer hold at most kMaxFrames frames.
    const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
    ArrayHandle* array = readArrayParam(samples);
    if (array) {
      SampleAccess s(*array);
      // Mode 1 copies index 0 to 1 in each frame; mode 2 copies 1 to 0.
      const std::int32_t from = m == 1 ? 0 : 1, to = 1 - from;
      // Indices 0..2n−1 cover both channels of all n frames.
      if (std::int32_t* p = s.storageFor(0, 2 * n - 1)) {
        for (std::int32_t f = 0; f < n; ++f) p[2 * f + to] = p[2 * f + from];
      } else {
        for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + to, s.get(2 * f + from));
      }
    }
  }
  fire(done);
}

}  // namespace orv
