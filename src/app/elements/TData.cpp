#include "app/elements/TData.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>

namespace orv {

std::int32_t roundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  // nearbyint follows the current rounding mode, which the program never
  // changes from round-to-nearest-even.
  return static_cast<std::int32_t>(std::nearbyint(v));
}

namespace {

std::string_view trimLeadingBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}

}  // namespace

std::int32_t parseDecimalInt(std::string_view text, bool* ok) {
  text = trimLeadingBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    any = true;
    if (value < 10'000'000'000LL) value = value * 10 + (c - '0');
  }
  if (ok) *ok = any;
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

double parseDecimalReal(std::string_view text, bool* ok) {
  text = trimLeadingBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  // A decimal number starts with a digit or a point (after the sign):
  // from_chars would also take "inf" and "nan", which are no numbers here.
  // Beyond that it accepts exactly: digits, one point, an exponent.
  const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
  if (first >= text.size() || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.')) {
    if (ok) *ok = false;
    return 0.0;
  }
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  bool found = ptr != text.data();
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here: a negative exponent means
    // the number underflowed to 0, otherwise it is beyond the double range.
    found = true;
    const std::string_view used(text.data(), static_cast<std::size_t>(ptr - text.data()));
    const std::size_t e = used.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < used.size() && used[e + 1] == '-';
    const bool negative = !used.empty() && used.front() == '-';
    value = underflow ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  if (ok) *ok = found;
  return found ? value : 0.0;
}

std::int32_t TData::toInt() const {
  switch (kind) {
    case DataKind::Integer: return integer;
    case DataKind::Real: return roundHalfEven(real);
    case DataKind::String: return parseDecimalInt(string);
    default: return 0;
  }
}

double TData::toReal() const {
  switch (kind) {
    case DataKind::Integer: return static_cast<double>(integer);
    case DataKind::Real: return real;
    case DataKind::String: return parseDecimalReal(string);
    default: return 0.0;
  }
}

std::int32_t TData::toIndex() const {
  switch (kind) {
    case DataKind::Integer: return integer;
    case DataKind::Real: return roundHalfEven(real);
    case DataKind::String: {
      bool ok = false;
      std::int32_t v = parseDecimalInt(string, &ok);
      return ok ? v : -1;
    }
    default: return -1;
  }
}

void TData::advance() {
  if (next) {
    *this = *next;
  } else {
    *this = TData{};
  }
}

}  // namespace orv
