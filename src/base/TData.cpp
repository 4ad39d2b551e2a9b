/*
 * Converts a tagged value between integer, real and decimal text. Strings are parsed after leading
 * spaces and tabs are skipped. Any other kind gives 0 as a number and -1 as an index. advance()
 * steps a value chain by copying its next link over the value itself.
 */
#include "base/TData.h"

#include <cmath>
#include <limits>

#include "base/DecimalText.h"

namespace orv {

namespace {

std::string_view trimLeadingBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}

}  // namespace

std::int32_t parseDecimalInt(std::string_view text, bool* ok) {
  const IntegerPrefix n = scanIntegerPrefix(trimLeadingBlanks(text), true);
  // ok is written only when the caller passes it, and is true when the scanned prefix is
  // non-empty.
  if (ok) *ok = n.length > 0;
  return n.value;
}

// Only decimal numbers: no hexadecimal, no "inf" or "nan".
double parseDecimalReal(std::string_view text, bool* ok) {
  const RealPrefix n = scanRealPrefix(trimLeadingBlanks(text), true);
  if (ok) *ok = n.length > 0;
  return n.value;
}

std::int32_t TData::toInt() const {
  switch (kind) {
    case DataKind::Integer:
      return integer;
    case DataKind::Real:
      // Reals are rounded through roundHalfEven, not truncated.
      return roundHalfEven(real);
    case DataKind::String:
      return parseDecimalInt(string);
    default:
      return 0;
  }
}

double TData::toReal() const {
  switch (kind) {
    case DataKind::Integer:
      return static_cast<double>(integer);
    case DataKind::Real:
      return real;
    case DataKind::String:
      return parseDecimalReal(string);
    default:
      return 0.0;
  }
}

std::int32_t TData::toIndex() const {
  switch (kind) {
    case DataKind::Integer:
      return integer;
    case DataKind::Real:
      return roundHalfEven(real);
    case DataKind::String: {
      bool ok = false;
      std::int32_t v = parseDecimalInt(string, &ok);
      // Unlike toInt, an unparsable string gives -1 here. A range check rejects it, whereas 0
      // would address the first element.
      return ok ? v : -1;
    }
    default:
      return -1;
  }
}

// Without a next link the value becomes a default-constructed TData, the same value the shorthand
// parameter readers pass as an empty chain.
void TData::advance() {
  if (next) {
    *this = *next;
  } else {
    *this = TData{};
  }
}

}  // namespace orv
