#pragma once
// Noise blanker: clips impulses. Within each segment of the buffer every
// sample whose magnitude exceeds k times the segment's mean magnitude is
// cut back to that threshold, keeping its sign.

#include <array>
#include <cstdint>
#include <span>

#include "base/Params.h"
#include "base/SampleBuffer.h"

namespace orv {

// Kernel for one segment, in place: mean = (sum of |v| in frame order,
// float32) / length (float32), threshold t = k * mean (not rounded before
// the comparison); a sample above t becomes t rounded to float32, with the
// sign of the sample (0 counts as positive).
void blankSegment(std::span<float> segment, std::int32_t threshold);

// Holds a 20001-entry float work table: meant to be a member of a container
// created once.
class NoiseBlanker {
 public:
  DataPin samples, frameCount, channel, enable, threshold, segments;
  EventLink done;

  // Acts only when enable is exactly 1: then pulls frameCount, channel,
  // threshold, segments, samples in that order. Segments <= 0 or fewer
  // frames than segments leave the buffer untouched. Fires done always.
  void process(TData in = {});

 private:
  std::array<float, SampleBuffer::kSize> work_{};
};

}  // namespace orv
