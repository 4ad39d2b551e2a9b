/*
 * Measures per-channel peaks of the interleaved buffer and maps a peak to a bar level. process()
 * visits left then right, and channelPeak() scans every other sample starting at the channel's
 * offset.
 */
#include "dsp/PeakMeter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/Numeric.h"

namespace orv {

std::int32_t levelFromPeak(std::int32_t peak) {
  if (peak <= 0) return 0;
  // Worked through: peak 16384 gives ratio ≈ 0.5, log10 ≈ −0.301, ×20 ≈ −6.02, +90 ≈ 83.98,
  // rounded to 84.
  const double ratio = peak / 32767.0;
  const double decades = std::log10(ratio);
  const double db = decades * 20.0;
  return roundHalfEven(db + 90.0);
}

std::int32_t channelPeak(const SampleAccess& s, std::int32_t offset, std::int32_t frames) {
  std::int64_t peak = 0;
  for (std::int32_t f = 0; f < frames; ++f) {
    // Widening before llabs keeps |−2^31| from overflowing.
    const std::int64_t v = std::llabs(static_cast<std::int64_t>(s.get(2 * f + offset)));
    if (v > peak) peak = v;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(peak > kMax ? kMax : peak);
}

void PeakMeter::process(TData in) {
  for (std::int32_t offset = 0; offset < 2; ++offset) {
    if (readIntParam(in, offset == 0 ? leftOn : rightOn, 0) <= 0) continue;
    // The frame count is pulled once per enabled channel, so its pin is read twice when both are
    // on.
    const std::int32_t frames = clampFrameCount(readIntParam(in, frameCount, 0));
    if (ArrayHandle* a = readArrayParam(samples)) {
      fire(offset == 0 ? leftPeak : rightPeak, TData::ofInt(channelPeak(SampleAccess(*a), offset, frames)));
    }
  }
  fire(done);
}

}  // namespace orv
