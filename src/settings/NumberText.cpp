#include "settings/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

std::int32_t readIniInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    // Saturate well above the int32 range; the clamp below does the rest.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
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

double readIniReal(std::string_view text) { return scanRealPrefix(text, false).value; }

std::string formatInteger(std::int32_t value) {
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 16 characters always hold an int32
  return std::string(buffer, end);
}

std::string formatReal(double value) {
  if (!std::isfinite(value) || value == 0.0) return "0";
  constexpr int kSignificant = 15;
  // The decimal exponent after rounding to 15 digits (9.9999999999999999
  // rounds up to 1e1), so the fixed format below keeps exactly 15.
  char scientific[32];
  auto sci = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific,
                           kSignificant - 1);
  std::string_view sciText(scientific, static_cast<std::size_t>(sci.ptr - scientific));
  int exponent = 0;
  std::string_view exponentText = sciText.substr(sciText.find('e') + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  const int decimals = std::max(0, kSignificant - 1 - exponent);
  // Largest case: 309 integer digits of DBL_MAX, or "0." and 338 decimals
  // for the smallest subnormal.
  char fixed[400];
  auto fx = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, decimals);
  std::string text(fixed, fx.ptr);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace orv
