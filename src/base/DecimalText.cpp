#include "base/DecimalText.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace orv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view t, std::size_t i) {
  while (i < t.size() && isDigit(t[i])) ++i;
  return i;
}

// Decimal exponent of the leading digit of the mantissa in [begin, end):
// 3 for "123.4", -2 for "0.004". Only used to tell overflow from underflow,
// which happen hundreds of decades away from zero, so an estimate within one
// decade is exact enough.
std::int64_t mantissaMagnitude(std::string_view mantissa) {
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::size_t firstNonZero = whole.find_first_not_of('0');
  if (firstNonZero != std::string_view::npos) {
    return static_cast<std::int64_t>(whole.size() - firstNonZero);
  }
  if (point == std::string_view::npos) return 0;
  std::string_view fraction = mantissa.substr(point + 1);
  std::size_t zeros = fraction.find_first_not_of('0');
  return zeros == std::string_view::npos ? 0 : -static_cast<std::int64_t>(zeros);
}

std::int64_t saturatingExponent(std::string_view exponent) {
  bool negative = false;
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
    negative = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : exponent) {
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000);
  }
  return negative ? -value : value;
}

}  // namespace

IntegerPrefix scanIntegerPrefix(std::string_view t, bool allowPlus) {
  IntegerPrefix result;
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || (allowPlus && t[i] == '+'))) {
    negative = t[i] == '-';
    ++i;
  }
  const std::size_t digitsBegin = i;
  std::int64_t value = 0;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    // Saturate well above the int32 range; the clamp below does the rest.
    value = std::min<std::int64_t>(value * 10 + (t[i] - '0'), std::int64_t{1} << 40);
  }
  if (i == digitsBegin) return result;  // a sign alone is no number
  if (negative) value = -value;
  result.length = i;
  result.value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return result;
}

RealPrefix scanRealPrefix(std::string_view t, bool allowPlus) {
  RealPrefix result;
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || (allowPlus && t[i] == '+'))) {
    negative = t[i] == '-';
    ++i;
  }
  const std::size_t mantissaBegin = i;
  i = skipDigits(t, i);
  std::size_t digits = i - mantissaBegin;
  if (i < t.size() && t[i] == '.') {
    std::size_t afterPoint = i + 1;
    i = skipDigits(t, afterPoint);
    digits += i - afterPoint;
  }
  if (digits == 0) return result;  // a sign or a point alone is no number
  const std::size_t mantissaEnd = i;
  std::size_t exponentBegin = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '-' || t[j] == '+')) ++j;
    std::size_t k = skipDigits(t, j);
    if (k > j) {  // an exponent letter without digits is not part of the number
      exponentBegin = i + 1;
      i = k;
    }
  }
  result.length = i;

  // from_chars reads exactly this grammar except a leading plus, so hand it
  // the validated span without one.
  const std::size_t parseBegin = negative ? mantissaBegin - 1 : mantissaBegin;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(t.data() + parseBegin, t.data() + i, value, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    std::int64_t magnitude = mantissaMagnitude(t.substr(mantissaBegin, mantissaEnd - mantissaBegin));
    if (exponentBegin != mantissaEnd)
      magnitude += saturatingExponent(t.substr(exponentBegin, i - exponentBegin));
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
    result.outOfRange = true;
  } else if (ec != std::errc()) {
    return RealPrefix{};
  }
  result.value = value;
  return result;
}

}  // namespace orv
