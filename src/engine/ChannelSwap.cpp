#include "engine/ChannelSwap.h"

#include "base/Numeric.h"

namespace orv {

void ChannelSwap::process(TData in) {
  const std::int32_t s = readIntParam(in, swap, 0);
  // Cut to the frames the buffer holds, like every block: beyond them 2f+1
  // overflows, and the swap would write past the array.
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  ArrayHandle* array = readArrayParam(samples);
  if (s == 1 && array) {
    SampleAccess a(*array);
    for (std::int32_t f = 0; f < n; ++f) {
      const std::int32_t left = a.get(2 * f);
      const std::int32_t right = a.get(2 * f + 1);
      a.set(2 * f + 1, left);
      a.set(2 * f, right);
    }
  }
  fire(done);
}

}  // namespace orv
