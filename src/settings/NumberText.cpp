#include "settings/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orv {

std::int32_t readIniInteger(std::string_view text) { return scanIntegerPrefix(text, false).value; }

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
