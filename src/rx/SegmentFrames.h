#pragma once
// The segment frame shared by the receive blocks that work segment by
// segment on a float copy of a channel (noise blanker, AGC).

#include <cstdint>
#include <span>

#include "base/ArrayHandle.h"
#include "dsp/ChannelFrames.h"

namespace orv {

// The segment blocks' common frame: the channel's first `frames` frames
// (already cut by clampFrameCount) are copied into work, each of the
// `segments` segments of frames / segments frames is handed to
// segmentFn(span) in order, and every frame, the remainder past the last
// segment included, is written back limited to -32767..32767. With no
// segment of at least one frame (segments <= 0, or fewer frames than
// segments) the buffer is left untouched. Returns whether the segments ran.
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
  storeChannel(s, offset, channel, SampleWriteBack::Limited);
  return true;
}

}  // namespace orv
