#pragma once
// Decimal numbers at the start of a text: the one scanner behind every
// text-to-number conversion (values on pins, the settings file, entry
// fields). Each caller decides what surrounds the number; these only read
// the longest prefix that is one.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv {

// An integer: an optional sign (a leading + only when `allowPlus`) and
// decimal digits, read up to the first other character. `length` is 0 when
// the text does not start with one; the value saturates at the int32 range.
struct IntegerPrefix {
  std::size_t length = 0;
  std::int32_t value = 0;
};
IntegerPrefix scanIntegerPrefix(std::string_view text, bool allowPlus);

// A real: an optional sign (+ only when `allowPlus`), digits with at most
// one point (a point alone is no number) and an optional exponent (e or E,
// optional sign, digits). `length` is 0 when the text does not start with
// one; a magnitude beyond the double range gives ±inf, one below it ±0.
struct RealPrefix {
  std::size_t length = 0;
  double value = 0.0;
  bool outOfRange = false;  // beyond the double range; value is ±inf or ±0
};
RealPrefix scanRealPrefix(std::string_view text, bool allowPlus);

}  // namespace orv
