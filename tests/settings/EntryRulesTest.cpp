/*
 * Table tests for checkIntegerEntry and checkRealEntry, which sort a field's text into four
 * verdicts: Valid with a value, Pending for an unfinished prefix such as a lone sign or an open
 * exponent, Emptied, and Refused. Integer texts are signed decimal or unsigned hexadecimal after $
 * or 0x, within 32-bit range. Real texts may use a point or a comma and may have blanks after the
 * number and inside its exponent, but none in front. V, P, E and R keep the tables short, and
 * name() makes failure messages readable.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/EntryRules.h"

namespace orv {
namespace {

constexpr auto V = EntryVerdict::Valid;
constexpr auto P = EntryVerdict::Pending;
constexpr auto E = EntryVerdict::Emptied;
constexpr auto R = EntryVerdict::Refused;

const char* name(EntryVerdict v) {
  switch (v) {
    case V:
      return "valid";
    case P:
      return "pending";
    case E:
      return "emptied";
    case R:
      return "refused";
  }
  // Reached only by a value outside the four enumerators, which a switch over the enum does not
  // exclude.
  return "?";
}

TEST(EntryRules, IntegerFieldVerdicts) {
  struct Case {
    const char* text;
    EntryVerdict verdict;
    std::int32_t value;
  };
  const Case cases[] = {
      {"12", V, 12},
      {"+12", V, 12},
      {"-7", V, -7},
      {"$1F", V, 31},
      {"0x1f", V, 31},
      {"0X1F", V, 31},
      {"$7FFFFFFF", V, 2147483647},
      {"-2147483648", V, -2147483647 - 1},
      {"2147483647", V, 2147483647},
      {"", E, 0},
      {"-", P, 0},
      {"+", P, 0},
      {"$", P, 0},
      {"0x", P, 0},
      {"12a", R, 0},
      {"12.", R, 0},
      {"1.5", R, 0},
      {"12e", R, 0},
      {" 12", R, 0},
      {"12 ", R, 0},
      {"-$1F", R, 0},
      {"$G", R, 0},
      {"0xg", R, 0},
      {"2147483648", R, 0},
      {"$80000000", R, 0},
      {"--1", R, 0},
      {"MIC VOL", R, 0},
  };
  for (const Case& c : cases) {
    IntegerEntry e = checkIntegerEntry(c.text);
    EXPECT_EQ(e.verdict, c.verdict) << '"' << c.text << "\" gave " << name(e.verdict);
    // Only a Valid verdict's value is compared.
    if (c.verdict == V) {
      EXPECT_EQ(e.value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(EntryRules, RealFieldVerdicts) {
  struct Case {
    const char* text;
    EntryVerdict verdict;
    double value;
  };
  // For example, "1e+ 2 " gives 100. "1e999" overflows a double, "1e-999" underflows to zero, and
  // both are refused.
  const Case cases[] = {
      {"2.5e1", V, 25.0},  {"0.33", V, 0.33},   {"-0.5", V, -0.5},    {"+3", V, 3.0},
      {".5", V, 0.5},      {"5.", V, 5.0},      {"1E2", V, 100.0},    {"1e-2", V, 0.01},
      {"1 e 2", V, 100.0}, {"1e - 2", V, 0.01}, {"1e+ 2 ", V, 100.0}, {"1\te\t2\t", V, 100.0},
      {"7 ", V, 7.0},      {"", E, 0.0},        {".", P, 0.0},        {"-", P, 0.0},
      {"-.", P, 0.0},      {"1e", P, 0.0},      {"1e-", P, 0.0},      {"1 e", P, 0.0},
      {"1e ", P, 0.0},     {"1e- ", P, 0.0},    {"12x", R, 0.0},      {"1.2.3", R, 0.0},
      {" 1", R, 0.0},      {"- 1", R, 0.0},     {"1 .5", R, 0.0},     {"e5", R, 0.0},
      {"1e5.5", R, 0.0},   {"$1F", R, 0.0},     {"0x1f", R, 0.0},     {"inf", R, 0.0},
      {"nan", R, 0.0},     {"1e999", R, 0.0},   {"1e-999", R, 0.0},   {"MIC VOL", R, 0.0},
      {"0,5", V, 0.5},     {",5", V, 0.5},      {"-2,5e1", V, -25.0}, {",", P, 0.0},
      {"1,5,", R, 0.0},    {"1.5,2", R, 0.0},   {"1,000.5", R, 0.0},
  };
  for (const Case& c : cases) {
    RealEntry e = checkRealEntry(c.text);
    EXPECT_EQ(e.verdict, c.verdict) << '"' << c.text << "\" gave " << name(e.verdict);
    if (c.verdict == V) {
      EXPECT_EQ(e.value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace orv
