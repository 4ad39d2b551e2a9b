#include "tx/NoiseGate.h"

#include <algorithm>
#include <cmath>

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
  ArrayHandle* array = readArrayParam(samples);
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  const std::int32_t on = readIntParam(in, enable, 0);
  const std::int32_t c = readIntParam(in, channel, 0) == 0 ? 0 : 1;
  const std::int32_t t = readIntParam(in, threshold, 0);
  const std::int32_t m = readIntParam(in, segments, 0);
  if (on == 1 && array) {
    const SampleAccess s(*array);
    for (std::int32_t f = 0; f < n; ++f) frames_[f] = toF32(s.get(2 * f + c));
    gateFrames(std::span<float>(frames_.data(), static_cast<std::size_t>(n)), t, m);
    for (std::int32_t f = 0; f < n; ++f) s.set(2 * f + c, truncToInt(frames_[f]));
  }
  fire(done);
}

}  // namespace orv
