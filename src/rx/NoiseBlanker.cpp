/*
 * Clips impulses segment by segment: process() reads its pins and hands each segment of a float
 * copy of the channel to blankSegment, which cuts outliers back to threshold times the segment's
 * mean magnitude.
 */
#include "rx/NoiseBlanker.h"

#include <cmath>

#include "base/Numeric.h"
#include "dsp/SmallBlocks.h"
#include "rx/SegmentFrames.h"

namespace orv {

void blankSegment(std::span<float> segment, std::int32_t threshold) {
  float sum = 0.0f;
  for (const float v : segment) sum = toF32(static_cast<double>(sum) + std::fabs(v));
  // processSegments only passes segments of at least one frame, so this never divides by zero.
  const float mean = toF32(static_cast<double>(sum) / static_cast<double>(segment.size()));
  // Kept in double so the comparison uses the unrounded product.
  const double t = static_cast<double>(threshold) * mean;
  const float cut = toF32(t);
  for (float& v : segment) {
    if (std::fabs(v) > t) v = v < 0.0f ? -cut : cut;
  }
}

void NoiseBlanker::process(TData in) {
  if (readIntParam(in, enable, 0) == 1) {
    const std::int32_t n = readIntParam(in, frameCount, 0);
    const std::int32_t c = channelOffset(readIntParam(in, channel, 0));
    const std::int32_t k = readIntParam(in, threshold, 0);
    const std::int32_t s = readIntParam(in, segments, 0);
    if (ArrayHandle* array = readArrayParam(samples)) {
      processSegments(*array, c, clampFrameCount(n), s, work_,
                      [k](std::span<float> segment) { blankSegment(segment, k); });
    }
  }
  fire(done);
}

}  // namespace orv
