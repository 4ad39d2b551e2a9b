#include "dsp/SmallBlocks.h"

#include "base/Numeric.h"

namespace orv {

std::int32_t gainSample(std::int32_t s, double gain) {
  return clampSample(truncToInt(static_cast<double>(s) * gain));
}

void GainBlock::process(TData in) {
  const std::int32_t ch = readIntParam(in, channel, 0);
  // The tables behind the buffer hold at most kMaxFrames frames.
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  ArrayHandle* array = readArrayParam(samples);
  const double g = readRealParam(in, gain, 0.0);
  if (array) {
    SampleAccess s(*array);
    const std::int32_t c = channelOffset(ch);
    for (std::int32_t f = 0; f < n; ++f) {
      const std::int32_t i = 2 * f + c;
      s.set(i, gainSample(s.get(i), g));
    }
  }
  fire(done, TData::ofReal(g));
}

void ClipBlock::process(TData in) {
  const std::int32_t ch = readIntParam(in, channel, 0);
  // The tables behind the buffer hold at most kMaxFrames frames.
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  ArrayHandle* array = readArrayParam(samples);
  const double lim = readRealParam(in, limit, 0.0);
  const double level = lim * 32767.0;
  if (array) {
    SampleAccess s(*array);
    const std::int32_t c = channelOffset(ch);
    const std::int32_t L = truncToInt(level);
    for (std::int32_t f = 0; f < n; ++f) {
      const std::int32_t i = 2 * f + c;
      std::int32_t v = s.get(i);
      // The upper test comes first; with L < 0 both apply in this order.
      if (v > L) v = L;
      if (v < -L) v = -L;
      s.set(i, v);
    }
  }
  fire(done, TData::ofReal(level));
}

void RouteSwitch::select(TData in) {
  const std::int32_t r = readIntParam(in, route, 0);
  if (r == 0) {
    fire(out0);
  } else if (r == 1) {
    fire(out1);
  }
}

void ChannelCopy::process(TData in) {
  const std::int32_t m = readIntParam(in, mode, 0);
  if (m == 1 || m == 2) {
    // The tables behind the buffer hold at most kMaxFrames frames.
    const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
    ArrayHandle* array = readArrayParam(samples);
    if (array) {
      SampleAccess s(*array);
      for (std::int32_t f = 0; f < n; ++f) {
        if (m == 1) {
          s.set(2 * f + 1, s.get(2 * f));
        } else {
          s.set(2 * f, s.get(2 * f + 1));
        }
      }
    }
  }
  fire(done);
}

}  // namespace orv
