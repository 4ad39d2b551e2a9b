#pragma once
// Gain, clip, two-way route switch and channel copy: the small stateless
// blocks both chains place many times.

#include <cstdint>

#include "base/Params.h"

namespace orv {

// Sample index of frame f on a channel: selector 0 is left, any other right.
inline std::int32_t channelOffset(std::int32_t channel) { return channel == 0 ? 0 : 1; }

// Kernel: y = trunc(s * gain), clamped to -32767..32767.
std::int32_t gainSample(std::int32_t s, double gain);

// gainSample() on samples[0], samples[2], ... samples[2(n-1)]: one channel
// of the interleaved buffer, several samples at a time; the other channel's
// entries are not touched.
void gainChannel(std::int32_t* samples, std::int32_t n, double gain);

// The gain block's pass over frames [0, n) of one channel (offset 0 or 1)
// of an array.
void gainPass(const SampleAccess& s, std::int32_t offset, std::int32_t n, double gain);

class DarkRoad;

class GainBlock {
 public:
  DataPin samples, frameCount, channel, gain;
  EventLink done;  // carries the gain as a real
  // Where the block may hand its pass instead of running it (dsp/DarkRoad.h);
  // none: it always runs it.
  DarkRoad* road = nullptr;

  void process(TData in = {});
};

class ClipBlock {
 public:
  DataPin samples, frameCount, channel, limit;  // limit: fraction of full scale
  EventLink done;                               // carries limit * 32767.0 as a real

  void process(TData in = {});
};

// Sends the control flow down one of two paths; any route value other than
// 0 or 1 ends the flow here.
class RouteSwitch {
 public:
  DataPin route;
  EventLink out0, out1;

  void select(TData in = {});
};

// Mode 1 copies left onto right, mode 2 right onto left, anything else
// copies nothing.
class ChannelCopy {
 public:
  DataPin samples, frameCount, mode;
  EventLink done;

  void process(TData in = {});
};

}  // namespace orv
