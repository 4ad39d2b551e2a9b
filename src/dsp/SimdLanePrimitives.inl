// The lane primitives every SIMD kernel is written with, once for all
// widths. Included by dsp/SimdLanes.inl inside each width's namespace, after
// kLanes and the width's conversions (roundToF32, truncated,
// storeTruncated, storeF32, loadF32). Written with GCC vector extensions,
// whose arithmetic is the plain IEEE operation lane by lane; the width's
// intrinsic register types convert to and from them as they are.

using VD = double __attribute__((vector_size(8 * kLanes)));
using VL = std::int64_t __attribute__((vector_size(8 * kLanes)));

inline VD splat(double v) {
  VD r;
  for (int j = 0; j < kLanes; ++j) r[j] = v;  // never `VD{} + v`: that turns -0.0 into +0.0
  return r;
}

// A value written back to the integer sample buffer without a limit is
// truncated toward zero, saturating at the int32 limits, NaN giving 0: this
// is the value brought inside those limits, ready to be truncated. (Each
// limit with one min or max: a NaN passes both and is then zeroed.)
inline VD saturated(VD v) {
  const VD s = greater(splat(-2147483648.0), lesser(splat(2147483647.0), v));
  return v == v ? s : splat(0.0);
}

// A value written back with the sample limit (clamped to ±32767, the upper
// test first, a NaN landing on -32767, then truncated) and loaded again as
// float32: exact, every integer up to 32767 is a float32. The min keeps a
// NaN, the max then turns it into -32767.
inline VD limitedStep(VD v) { return truncated(greater(lesser(splat(32767.0), v), splat(-32767.0))); }

// A value written back without a limit and loaded again as float32 (the
// integer rounded to nearest).
inline VD plainStep(VD v) { return roundToF32(truncated(saturated(v))); }

// a·b + c rounded once, lane by lane, for widths without the instruction.
inline VD mulAddLaneByLane(VD a, VD b, VD c) {
  VD r;
  for (int j = 0; j < kLanes; ++j) r[j] = __builtin_fma(a[j], b[j], c[j]);
  return r;
}

namespace lane_shift {
template <std::int64_t... J>
constexpr VL mask(std::integer_sequence<std::int64_t, J...>) {
  return VL{(kLanes - 1 + J)...};
}
}  // namespace lane_shift

// The lanes moved up by one: lane 0 takes `before`'s last lane, lane j
// takes `v`'s lane j − 1.
[[gnu::always_inline]] inline VD shiftInFrom(VD before, VD v) {
  return __builtin_shuffle(before, v, lane_shift::mask(std::make_integer_sequence<std::int64_t, kLanes>{}));
}
