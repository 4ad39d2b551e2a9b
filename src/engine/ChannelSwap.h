#pragma once
// Exchanges the left and right sample of every frame when its switch reads
// exactly 1; any other switch value leaves the buffer as it is.

#include "base/Params.h"

namespace orv {

class ChannelSwap {
 public:
  DataPin swap, frameCount, samples;
  EventLink done;

  void process(TData in = {});
};

}  // namespace orv
