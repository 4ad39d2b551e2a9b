#pragma once
// How numbers travel as text: the file's integer and real keys, and the text
// an entry field shows. Reading is forgiving (a hand-edited file still gives
// a number); writing is plain decimal that reads back to the same value.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/DecimalText.h"

namespace orv {

// An integer key: an optional leading minus and decimal digits, read up to
// the first other character ("12.7" gives 12). No number at the start gives
// 0; a value beyond the 32-bit range saturates.
std::int32_t readIniInteger(std::string_view text);

// A real key: an optional leading minus, digits with at most one point and
// an optional exponent (e or E, optional sign, digits), read as far as the
// text is a number. No number at the start gives 0.0; a magnitude beyond
// the double range gives an infinity, one below it zero.
double readIniReal(std::string_view text);

// Plain decimal integer.
std::string formatInteger(std::int32_t value);

// Plain decimal without exponent, 15 significant digits, trailing zeros and
// a trailing point removed: 0.5, 1, 0.33, 0.000001. Fifteen digits is the
// most a double always carries faithfully, so a value that came from a short
// decimal text (0.33 as stored in binary) comes back as that text, and a
// value computed as p / 100 round-trips exactly. A non-finite value has no
// plain decimal form and is written as 0.
std::string formatReal(double value);

}  // namespace orv
