#pragma once
// Noise gate of the transmit speech: the buffer is cut into a fixed number
// of equal segments and every segment whose mean absolute level lies below
// the threshold is set to zero. No attack, hold or release: a segment is
// either passed unchanged or silenced, with hard edges.

#include <array>
#include <cstdint>
#include <span>

#include "base/Numeric.h"
#include "base/Params.h"

namespace orv {

// Kernel: gates the frames of one buffer in place. Segment size d = n div m;
// the n - m·d frames left over at the end belong to no segment and are never
// gated. A segment is silenced when threshold > mean, the mean summed and
// divided in float32 (so a mean equal to the threshold passes). With fewer
// frames than segments (d = 0) or no segments there is nothing to measure
// and the frames pass unchanged.
void gateFrames(std::span<float> x, std::int32_t threshold, std::int32_t segments);

// The block. Pins, all pulled at every call in this order: `samples`,
// `frameCount`, `enable` (works only when exactly 1), `channel`,
// `threshold` (sample units), `segments`. `done` fires empty at the end of
// every call.
//
// Holds a 40 KB work array: a member of a container created once.
class NoiseGateBlock {
 public:
  DataPin samples, frameCount, enable, channel, threshold, segments;
  EventLink done;

  void process(TData in = {});

 private:
  // The channel's frames of one call: scratch, loaded before it is read, so
  // left unzeroed (the pages past a block's frames are never touched).
  std::array<float, kMaxFrames> frames_;
};

}  // namespace orv
