#include "tx/NoiseGate.h"

#include <algorithm>
#include <cmath>

#include "dsp/ChannelFrames.h"

namespace orv {

void gateFrames(std::span<float> x, std::int32_t threshold, std::int32_t segments) {
  const auto n = static_cast<std::int64_t>(x.size());
  if (segments < 1) return;
  const std::int64_t d = n / segments;
  if (d < 1) return;  // no division by a zero segment size
  const float size = toF32(static_cast<double>(d));
  for (std::int64_t s = 0; s < segments; ++s) {
    const std::span<float> seg = x.subspan(static_cast<std::size_t>(s * d), static_cast<std::size_t>(d));
    float sum = 0.0f;
    for (const float v : seg) sum = sum + std::fabs(v);
    const float mean = sum / size;
    if (static_cast<double>(threshold) > static_cast<double>(mean)) std::fill(seg.begin(), seg.end(), 0.0f);
  }
}

void NoiseGateBlock::process(TData in) {
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  const std::int32_t on = readIntParam(in, enable, 0);
  const std::int32_t c = readIntParam(in, channel, 0) == 0 ? 0 : 1;
  const std::int32_t t = readIntParam(in, threshold, 0);
  const std::int32_t m = readIntParam(in, segments, 0);
  // The buffer only when the gate works on it: a pull of the chain's sample
  // pin runs the passes the dark road holds (dsp/DarkRoad.h).
  ArrayHandle* array = on == 1 ? readArrayParam(samples) : nullptr;
  if (array) {
    const SampleAccess s(*array);
    const std::span<float> x(frames_.data(), static_cast<std::size_t>(n));
    loadChannel(s, c, x);
    gateFrames(x, t, m);
    storeChannel(s, c, x, SampleWriteBack::Plain);
  }
  fire(done);
}

}  // namespace orv
