#pragma once
// The one value that travels on every event and every pull.
//
// Allocation-free by design: a String holds a non-owning view (the caller
// that builds a value for a synchronous call keeps the text alive for the
// duration of that call), an Array holds a pointer to the element's handle,
// and the value chain is a non-owning pointer to the next value.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv {

class ArrayHandle;

enum class DataKind : std::uint8_t {
  Null = 0,
  Integer = 1,
  String = 2,
  Real = 7,
  Array = 13,
  Break = 22,
};

struct TData {
  DataKind kind = DataKind::Null;
  std::int32_t integer = 0;
  std::string_view string;
  double real = 0.0;
  ArrayHandle* array = nullptr;
  const TData* next = nullptr;

  static TData null() { return {}; }
  static TData ofInt(std::int32_t v) {
    TData d;
    d.kind = DataKind::Integer;
    d.integer = v;
    return d;
  }
  static TData ofReal(double v) {
    TData d;
    d.kind = DataKind::Real;
    d.real = v;
    return d;
  }
  static TData ofString(std::string_view v) {
    TData d;
    d.kind = DataKind::String;
    d.string = v;
    return d;
  }
  static TData ofArray(ArrayHandle* h) {
    TData d;
    d.kind = DataKind::Array;
    d.array = h;
    return d;
  }
  static TData breakValue() {
    TData d;
    d.kind = DataKind::Break;
    return d;
  }

  bool isNull() const { return kind == DataKind::Null; }
  bool isBreak() const { return kind == DataKind::Break; }

  // The conversion table every element uses.
  std::int32_t toInt() const;
  double toReal() const;
  std::int32_t toIndex() const;

  // Advance a value chain: this value becomes a copy of its successor, or
  // Null at the end of the chain.
  void advance();
};

// Rounds to nearest with ties to even, saturating at the int32 limits; NaN
// gives 0. This is the rule wherever a real meets an integer.
//
// Inside the int32 range the CPU's own conversion rounds: cvtsd2si follows
// the current rounding mode, which the program never changes from
// round-to-nearest-even, so it is exact and costs no library call per sample
// (std::nearbyint is one without SSE4.1).
inline std::int32_t roundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<std::int32_t>(std::nearbyint(v));
#endif
}

// Text to number, as the conversion table parses strings. `ok` reports
// whether any number was found at the start of the text.
std::int32_t parseDecimalInt(std::string_view text, bool* ok = nullptr);
double parseDecimalReal(std::string_view text, bool* ok = nullptr);

}  // namespace orv
