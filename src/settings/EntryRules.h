#pragma once
// What an entry field makes of the text the user leaves in it. One pure
// function per number type; the window binding and the settings models act
// on the verdict.

#include <cstdint>
#include <string_view>

#include "base/TData.h"

namespace orv {

// The number type of an entry field (and of a stored value).
enum class NumberKind : std::uint8_t { Integer, Real };

enum class EntryVerdict : std::uint8_t {
  Valid,    // a number of the field's type: the field reports it
  Pending,  // not yet a number, but one with a 0 appended ("-", "1e", "$"): kept, nothing reported
  Emptied,  // no text at all: the field shows "0", nothing reported
  Refused,  // anything else: the field goes back to its previous text
};

struct IntegerEntry {
  EntryVerdict verdict = EntryVerdict::Refused;
  std::int32_t value = 0;  // meaningful when Valid
};

struct RealEntry {
  EntryVerdict verdict = EntryVerdict::Refused;
  double value = 0.0;  // meaningful when Valid
};

// Integers: decimal digits after an optional + or -, or hexadecimal digits
// after "$" or "0x" (letters in any case). A value outside the 32-bit range
// is no integer of the field and is refused.
IntegerEntry checkIntegerEntry(std::string_view text);

// Reals: an optional sign, digits with at most one decimal separator, a
// point or a comma (a separator alone is no number), then optionally an
// exponent: e, an optional sign, digits.
// Blanks (space, tab) may stand before the e, after it, after the exponent
// sign and at the end. A magnitude outside the double range is refused.
RealEntry checkRealEntry(std::string_view text);

// Either rule by the field's type; a valid number comes as an Integer or a
// Real by that type.
struct EntryCheck {
  EntryVerdict verdict = EntryVerdict::Refused;
  TData number;  // meaningful when Valid
};
EntryCheck checkEntry(NumberKind field, std::string_view text);

}  // namespace orv
