#pragma once
// Every narrowing the processing blocks perform, named. Each block's
// arithmetic is specified to the rounding step; calling these helpers at
// exactly the place a value is stored keeps that visible in the code.

#include <cmath>
#include <cstdint>
#include <limits>

namespace orv {

// A value stored as a 32-bit float: round the double result to float32.
inline float toF32(double v) { return static_cast<float>(v); }

// Conversion of a computed sample to an integer by truncation toward zero,
// saturating at the int32 limits (a huge unclamped result must not be
// undefined behaviour); NaN gives 0.
inline std::int32_t truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);  // C++ conversion truncates toward zero
}

constexpr std::int32_t kSampleMax = 32767;

// Frames one call can touch: the shared sample buffer holds 20001 values, two
// per frame plus a spare slot. A latched frame count is limited to this, so
// fixed tables sized for it are never overrun and 2*f+1 never overflows.
constexpr std::int32_t kMaxFrames = 10000;
inline std::int32_t clampFrameCount(std::int32_t n) {
  if (n < 0) return 0;
  return n > kMaxFrames ? kMaxFrames : n;
}

// The integer clamp of the clamping blocks: -32767..32767, never -32768.
inline std::int32_t clampSample(std::int32_t v) {
  if (v > kSampleMax) return kSampleMax;
  if (v < -kSampleMax) return -kSampleMax;
  return v;
}

// The real-valued clamp used before write-back: the upper test first, then
// "not >= -32767" so that a NaN also lands on -32767 rather than escaping.
inline double clampSampleReal(double v) {
  if (v > 32767.0) v = 32767.0;
  if (!(v >= -32767.0)) v = -32767.0;
  return v;
}

}  // namespace orv
