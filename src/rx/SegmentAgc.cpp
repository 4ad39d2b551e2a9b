#include "rx/SegmentAgc.h"

#include <cmath>
#include <limits>

#include "base/Numeric.h"
#include "dsp/SmallBlocks.h"
#include "rx/SegmentFrames.h"

namespace orv {

float agcSegment(std::span<float> segment, float gain, std::int32_t targetLevel, double rampSamples) {
  float peak = 0.0f;
  for (const float v : segment) {
    const float a = std::fabs(v);
    if (a > peak) peak = a;
  }
  if (peak == 0.0f) return gain;  // silence: L / 0 is no target; hold the gain

  const double level = targetLevel;
  const float target = toF32(level / peak);
  if (level < peak) {
    // Too loud: cut at once.
    for (float& v : segment) v = toF32(static_cast<double>(v) * target);
    return target;
  }
  // A ramp of no time (or a nonsensical one) recovers at once: the cap
  // below brings an infinite step down to the target, where a NaN or a
  // negative step would leave the gain stuck or running away.
  const float step = rampSamples > 0.0 ? toF32(target / rampSamples) : std::numeric_limits<float>::infinity();
  for (float& v : segment) {
    gain = toF32(static_cast<double>(gain) + step);
    if (gain > target) gain = target;
    v = toF32(static_cast<double>(v) * gain);
  }
  return gain;
}

void SegmentAgc::process(TData in) {
  if (readIntParam(in, enable, 0) == 1) {
    const float timeSeconds = toF32(readRealParam(in, time, 0.0));  // the recovery time is a float32
    const std::int32_t n = readIntParam(in, frameCount, 0);
    const std::int32_t fs = readIntParam(in, sampleRate, 0);
    const std::int32_t c = channelOffset(readIntParam(in, channel, 0));
    const std::int32_t level = readIntParam(in, targetLevel, 0);
    const std::int32_t s = readIntParam(in, segments, 0);
    if (ArrayHandle* array = readArrayParam(samples)) {
      const double rampSamples = static_cast<double>(fs) * timeSeconds;  // exact in double
      processSegments(*array, c, clampFrameCount(n), s, work_, [&](std::span<float> segment) {
        gain_ = agcSegment(segment, gain_, level, rampSamples);
      });
    }
  }
  fire(done);
}

}  // namespace orv
