#pragma once
// Moving one channel of the sample buffer into a float32 work table and
// back, shared by the receive blocks that work on a copy of the channel.

#include <cstdint>
#include <span>

#include "base/ArrayHandle.h"
#include "base/Numeric.h"

namespace orv {

// work[f] = sample[2f + offset] as float32 (exact up to 2^24, rounded above).
inline void loadChannel(const SampleAccess& s, std::int32_t offset, std::span<float> work) {
  const auto n = static_cast<std::int32_t>(work.size());
  for (std::int32_t f = 0; f < n; ++f) work[f] = static_cast<float>(s.get(2 * f + offset));
}

// sample[2f + offset] = work[f] clamped to -32767..32767 (a NaN lands on
// -32767), then truncated toward zero.
inline void storeChannel(const SampleAccess& s, std::int32_t offset, std::span<const float> work) {
  const auto n = static_cast<std::int32_t>(work.size());
  for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + offset, truncToInt(clampSampleReal(work[f])));
}

// The segment blocks' common frame: the channel's first `frames` frames
// (already cut by clampFrameCount) are copied into work, each of the
// `segments` segments of frames / segments frames is handed to
// segmentFn(span) in order, and every frame, the remainder past the last
// segment included, is written back. With no segment of at least one frame
// (segments <= 0, or fewer frames than segments) the buffer is left
// untouched. Returns whether the segments ran.
template <class SegmentFn>
bool processSegments(ArrayHandle& array, std::int32_t offset, std::int32_t frames, std::int32_t segments,
                     std::span<float> work, SegmentFn&& segmentFn) {
  if (segments <= 0) return false;
  const std::int32_t length = frames / segments;
  if (length <= 0) return false;
  const SampleAccess s(array);
  const std::span<float> channel = work.first(static_cast<std::size_t>(frames));
  loadChannel(s, offset, channel);
  for (std::int32_t seg = 0; seg < segments; ++seg) {
    segmentFn(channel.subspan(static_cast<std::size_t>(seg) * length, static_cast<std::size_t>(length)));
  }
  storeChannel(s, offset, channel);
  return true;
}

}  // namespace orv
