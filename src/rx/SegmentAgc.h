#pragma once
// Automatic gain control on segments: each segment's peak sets a target
// gain L / peak. A segment louder than L is cut at once; below it the gain
// rises towards the target by at most target / (Fs * Time) per sample.

#include <array>
#include <cstdint>
#include <span>

#include "base/Params.h"
#include "base/SampleBuffer.h"

namespace orv {

// Kernel for one segment, in place; returns the running gain after it.
// `rampSamples` is Fs * Time, the number of samples the gain takes to rise
// from 0 to the target. All stored values are float32.
// A segment of digital silence has no defined target: it stays silent and
// the gain is kept as it is, so the next segment with signal resumes from
// where the gain was.
float agcSegment(std::span<float> segment, float gain, std::int32_t targetLevel, double rampSamples);

// Holds a 20001-entry float work table: meant to be a member of a container
// created once. The running gain starts at 1.0, is never reset and runs on
// across segments, buffers and disabled periods; only process() (the
// streaming thread) touches it.
class SegmentAgc {
 public:
  DataPin samples, frameCount, channel, enable, time, sampleRate, targetLevel, segments;
  EventLink done;

  // Acts only when enable is exactly 1: then pulls time, frameCount,
  // sampleRate, channel, targetLevel, segments, samples in that order.
  // Segments <= 0 or fewer frames than segments leave the buffer and the
  // gain untouched. Fires done always.
  void process(TData in = {});

  // The running gain; read it from the thread that calls process().
  float gain() const { return gain_; }

 private:
  std::array<float, SampleBuffer::kSize> work_{};
  float gain_ = 1.0f;
};

}  // namespace orv
