/*
 * Pins down the text conversions used for settings values. readIniInteger and readIniReal read the
 * longest leading number and give zero when there is none. formatReal and formatInteger write
 * plain decimal with no exponent. The cases cover int32 clamping, real saturation to infinity or
 * zero, refusal of a leading plus sign, "inf" and hex, and a bit-exact round trip of slider
 * fractions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/NumberText.h"

namespace orv {
namespace {

TEST(IniNumberText, IntegerKeysReadAsFarAsTheyAreDecimal) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Reading stops at the first non-digit, so "12.7" gives 12 and "7 apples" gives 7. A leading '+'
  // is not accepted, so "+5" gives 0. Fourteen nines clamp to the int32 limits instead of
  // wrapping.
  const Case cases[] = {
      {"12", 12},
      {"12.7", 12},
      {"-5", -5},
      {"0075", 75},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+5", 0},
      {"7 apples", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"99999999999999", 2147483647},
      {"-99999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(readIniInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IniNumberText, RealKeysReadAsFarAsTheyAreANumber) {
  struct Case {
    const char* text;
    double expected;
  };
  // An exponent with no digits is not part of the number, so "1e" and "1e+" read 1. "0x10" reads 0
  // because reading stops at the x. A second dot ends the number, so "1.5.3" reads 1.5.
  const Case cases[] = {
      {"0.333", 0.333}, {"-0.5", -0.5}, {"1.5.3", 1.5}, {".5", 0.5},      {"5.", 5.0},   {"2.5e1", 25.0},
      {"2.5E-1", 0.25}, {"1e", 1.0},    {"1e+", 1.0},   {"1e+3", 1000.0}, {"3x", 3.0},   {"", 0.0},
      {".", 0.0},       {"-", 0.0},     {"abc", 0.0},   {"inf", 0.0},     {"0x10", 0.0}, {"+2", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(readIniReal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IniNumberText, RealKeysBeyondTheDoubleRangeSaturate) {
  EXPECT_EQ(readIniReal("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readIniReal("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(readIniReal("1e-400"), 0.0);
  EXPECT_EQ(readIniReal("0.0000000001e-400"), 0.0);
  EXPECT_EQ(readIniReal(std::string(400, '9')), std::numeric_limits<double>::infinity());
}

// 0.1 + 0.2 is not 0.3 in binary but is written "0.3", and 2/3 shows fifteen digits. Output is
// therefore limited to about fifteen significant digits. -0.0, NaN and infinity are all written as
// "0".
TEST(IniNumberText, RealsAreWrittenInPlainDecimal) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.5, "0.5"},
      {1.0, "1"},
      {0.33, "0.33"},
      {-0.05, "-0.05"},
      {0.0, "0"},
      {-0.0, "0"},
      {100.0, "100"},
      {1e20, "100000000000000000000"},
      {1e-6, "0.000001"},
      {0.1 + 0.2, "0.3"},
      {3 * 0.05, "0.15"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456.789, "123456.789"},
      {9.9999999999999999e-5, "0.0001"},
      {1234567890123.25, "1234567890123.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatReal(c.value), c.expected) << c.value;
  EXPECT_EQ(formatReal(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(formatReal(std::numeric_limits<double>::infinity()), "0");
}

TEST(IniNumberText, SliderFractionsRoundTripExactly) {
  // Values computed as p / 10, p / 100 and p / 1000 are written and read
  // back bit for bit, so a save and a load never move a slider.
  for (int p = -100000; p <= 100000; ++p) {
    for (double divisor : {10.0, 100.0, 1000.0}) {
      const double v = p / divisor;
      // ASSERT stops at the first mismatch, so a broken formatter reports one line rather than up
      // to 600003 failures.
      ASSERT_EQ(readIniReal(formatReal(v)), v) << p << " / " << divisor;
    }
  }
}

TEST(IniNumberText, IntegersAreWrittenInPlainDecimal) {
  EXPECT_EQ(formatInteger(0), "0");
  EXPECT_EQ(formatInteger(-20), "-20");
  EXPECT_EQ(formatInteger(-2147483647 - 1), "-2147483648");
}

}  // namespace
}  // namespace orv
