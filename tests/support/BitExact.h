#pragma once
// What the bit-identity tests of the fast kernels feed them and how they
// compare: inputs that reach every corner of float32 (16-bit samples, wide
// exponents, subnormals, signed zeros, infinities, NaN) and a comparison of
// float32 values bit for bit. Two NaNs count as equal whatever their payload:
// every consumer of these values only asks whether a value is a NaN.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dsp/SimdWidth.h"

namespace orv::test {

inline bool sameBits(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Index of the first value that differs, or -1.
inline long firstDifference(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i], b[i])) return static_cast<long>(i);
  return -1;
}

// Cancelling: a few huge values of both signs among small ones, so that sums
// of huge terms cancel exactly now and then and leave the small ones.
enum class InputKind { Samples16, WideExponents, Specials, Cancelling };

constexpr InputKind kInputKinds[] = {InputKind::Samples16, InputKind::WideExponents, InputKind::Specials,
                                     InputKind::Cancelling};

inline const char* inputKindName(InputKind k) {
  switch (k) {
    case InputKind::Samples16:
      return "16-bit samples";
    case InputKind::WideExponents:
      return "wide exponents";
    case InputKind::Specials:
      return "specials";
    case InputKind::Cancelling:
      return "cancelling";
  }
  return "?";
}

// n values of one kind from a fixed seed.
inline std::vector<float> bitExactInput(InputKind kind, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> v(n);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_int_distribution<int> exponent(-149, 60);
  std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
  const float specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40f,
                            32767.0f,
                            -32768.0f,
                            1e30f};
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case InputKind::Samples16:
        v[i] = static_cast<float>(sample(rng));
        break;
      case InputKind::WideExponents:
        v[i] = std::ldexp(mantissa(rng), exponent(rng));
        break;
      case InputKind::Specials:
        // Mostly ordinary samples, with a special value now and then so the
        // filters also run on after one.
        v[i] = rng() % 16 == 0 ? specials[rng() % std::size(specials)] : static_cast<float>(sample(rng));
        break;
      case InputKind::Cancelling: {
        const float values[] = {1e20f, -1e20f, 3e19f, -3e19f, 1.0f, -3.0f, 0.5f, 0.0f};
        v[i] = values[rng() % std::size(values)];
        break;
      }
    }
  }
  return v;
}

// Every SIMD width this machine offers.
inline std::vector<SimdWidth> offeredSimdWidths() {
  std::vector<SimdWidth> w;
  for (SimdWidth s : {SimdWidth::Sse2, SimdWidth::Avx2, SimdWidth::Avx512})
    if (simdWidthSupported(s)) w.push_back(s);
  return w;
}

// Call lengths that carry state across calls: empty, odd, shorter than any
// pipeline, and whole blocks.
inline const std::vector<std::size_t>& callLengths() {
  static const std::vector<std::size_t> lengths{0, 1, 2, 3, 5, 17, 64, 255, 2047, 2048, 0, 1000};
  return lengths;
}

}  // namespace orv::test
