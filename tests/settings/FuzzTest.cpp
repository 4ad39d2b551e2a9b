// Randomized inputs (fixed seeds) for the INI reader, the number texts and
// the entry rules. Beyond the properties checked here, these are the inputs
// the sanitizer builds run the parsers on.

#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "settings/ChannelSettings.h"
#include "settings/EntryRules.h"
#include "settings/NumberText.h"
#include "settings/Settings.h"

namespace orv {
namespace {

// The lines of a file's text, after its byte order mark.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  // Skips a UTF-8 byte order mark so that it does not count as a changed first line. A final
  // newline adds no empty line: "a\nb\n" gives {"a", "b"}, and a '\r' stays on its line.
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string randomIniText(std::mt19937& rng) {
  // The tokens are INI punctuation, all three line ends, names in several spellings, numbers in
  // and out of range, a byte order mark, a NUL, a stray byte, and a digit run longer than the 2047
  // characters a value is read up to.
  static const std::vector<std::string> tokens = {"[",
                                                  "]",
                                                  "=",
                                                  ";",
                                                  "#",
                                                  "\n",
                                                  "\r\n",
                                                  "\r",
                                                  " ",
                                                  "\t",
                                                  "\"",
                                                  "'",
                                                  "IN_OUT",
                                                  "in_out",
                                                  "NOTCH",
                                                  "Equaliser",
                                                  "CLIP",
                                                  "L_R",
                                                  "RXin",
                                                  "order",
                                                  "Order",
                                                  "k3",
                                                  "PhLimON",
                                                  "L_Rin",
                                                  "DSP",
                                                  "x",
                                                  "0.5",
                                                  "-12",
                                                  "1e5",
                                                  "75",
                                                  "2147483648",
                                                  "\xEF\xBB\xBF",
                                                  std::string(1, '\0'),
                                                  "\xff",
                                                  "1.5.3",
                                                  ".",
                                                  "-",
                                                  "e",
                                                  std::string(2100, '9')};
  // Up to 80 tokens, so a text may be empty.
  std::uniform_int_distribution<std::size_t> count(0, 80), pick(0, tokens.size() - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n) text += tokens[pick(rng)];
  return text;
}

TEST(SettingsFuzz, IniWritesTouchOnlyTheirLineAndReadBack) {
  std::mt19937 rng(20240611);
  // Known names, case variants and unknown names, so the writes replace values, insert keys and
  // append sections.
  const std::vector<std::string> names = {"IN_OUT", "in_out", "NOTCH", "Order", "k3", "new", "L_R", "x"};
  std::uniform_int_distribution<std::size_t> pickName(0, names.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    IniFile file = IniFile::parse(randomIniText(rng));
    const std::vector<std::string> before = splitLines(file.text());
    const std::string section = names[pickName(rng)], key = names[pickName(rng)];
    const std::string value = std::to_string(rng() % 100000);
    file.write(section, key, value);
    ASSERT_EQ(file.read(section, key), value) << "round " << round;

    const std::vector<std::string> after = splitLines(file.text());
    std::size_t changed = 0;
    // Three outcomes are accepted: the same line count with at most one line changed, exactly one
    // line inserted, or exactly two lines (header and key) appended after an untouched text.
    if (after.size() == before.size()) {  // a value replaced in place
      for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
      EXPECT_LE(changed, 1u) << "round " << round;
    } else if (after.size() == before.size() + 1) {  // a key inserted
      // i stops at the first differing line, and every later old line must reappear one line
      // further down.
      std::size_t i = 0;
      while (i < before.size() && before[i] == after[i]) ++i;
      EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(i), before.end(),
                             after.begin() + static_cast<std::ptrdiff_t>(i) + 1))
          << "round " << round;
    } else {  // a section appended
      ASSERT_EQ(after.size(), before.size() + 2) << "round " << round;
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "round " << round;
    }
  }
}

TEST(SettingsFuzz, StartUpAndExitOnRandomFilesWriteWhatTheModelsHold) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    IniFile file = IniFile::parse(randomIniText(rng));
    Settings store;
    store.load(file);
    // The save goes into the same parsed file, and its text is parsed afresh, so the check sees
    // what the next start would read.
    store.save(file);
    IniFile reread = IniFile::parse(file.text());
    for (std::size_t k = 0; k < kSettingKeyCount; ++k) {
      const SettingKey key = static_cast<SettingKey>(k);
      const SettingSpec& spec = settingSpec(key);
      ASSERT_EQ(reread.read(spec.section, spec.key), store.stored(key).text()) << "round " << round;
      // Switches are left out, but every other position must stay within its spec's bounds
      // whatever the random file held.
      if (spec.binding != Binding::Switch) {
        ASSERT_GE(store[key].position(), spec.minimum);
        ASSERT_LE(store[key].position(), spec.maximum);
      }
    }
  }
}

// Independent references: the grammars as POSIX extended regular
// expressions (leftmost-longest, so a match from the start is the longest
// numeric prefix), the values from the C library's strtod/strtoll.
class Pattern {
 public:
  explicit Pattern(const char* expression) {
    if (regcomp(&regex_, expression, REG_EXTENDED) != 0) std::abort();  // a broken reference is no reference
  }
  ~Pattern() { regfree(&regex_); }
  // regex_t holds what regfree releases, so a copy would release it twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Length of the match at the start of `text`, or nothing. `text` holds no
  // NUL byte (the inputs below never do).
  std::optional<std::size_t> prefix(const std::string& text) const {
    regmatch_t m[1];
    // Every pattern here starts with ^, so a match begins at 0 and rm_eo is its length.
    if (regexec(&regex_, text.c_str(), 1, m, 0) != 0) return std::nullopt;
    return static_cast<std::size_t>(m[0].rm_eo);
  }
  bool matches(const std::string& text) const { return prefix(text) == text.size(); }

 private:
  regex_t regex_{};
};

const Pattern kIntegerGrammar("^([+-]?[0-9]+|[$][0-9a-fA-F]+|0[xX][0-9a-fA-F]+)$");
// Blanks and tabs are allowed only after the mantissa, after e, after the exponent's sign and at
// the end.
const Pattern kRealGrammar("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)[ \t]*([eE][ \t]*([+-][ \t]*)?[0-9]+[ \t]*)?$");

std::optional<std::int32_t> referenceInteger(const std::string& t) {
  if (!kIntegerGrammar.matches(t)) return std::nullopt;
  long long v = 0;
  // The grammar already excludes a sign before $ or 0x, so base 16 is read from after the prefix.
  if (t[0] == '$') {
    v = std::strtoll(t.c_str() + 1, nullptr, 16);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    v = std::strtoll(t.c_str() + 2, nullptr, 16);
  } else {
    v = std::strtoll(t.c_str(), nullptr, 10);  // leading zeros are decimal, not octal
  }
  // Inputs are at most 13 characters, so the value fits in 64 bits.
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<double> referenceReal(const std::string& t) {
  if (!kRealGrammar.matches(t)) return std::nullopt;
  // strtod stops at the first blank, so blanks and tabs are removed first: "1e - 2" becomes
  // "1e-2".
  std::string compact;
  for (char c : t) {
    if (c != ' ' && c != '\t') compact += c;
  }
  errno = 0;
  double v = std::strtod(compact.c_str(), nullptr);
  // Only overflow to infinity or underflow to zero is rejected.
  if (errno == ERANGE && (std::isinf(v) || v == 0.0)) return std::nullopt;
  return v;
}

template <class Reference>
EntryVerdict referenceVerdict(const std::string& t, Reference reference) {
  // Pending means the text becomes valid once a digit is appended: "1e-" becomes "1e-0", "$"
  // becomes "$0" and "." becomes ".0". Any other invalid text is Refused.
  if (t.empty()) return EntryVerdict::Emptied;
  if (reference(t)) return EntryVerdict::Valid;
  if (reference(t + "0")) return EntryVerdict::Pending;
  return EntryVerdict::Refused;
}

TEST(SettingsFuzz, EntryRulesAgreeWithIndependentGrammars) {
  std::mt19937 rng(99);
  // Digits, signs, point, exponent and hex letters, the non-hex g, blank and tab; 9 appears twice,
  // so it is drawn more often.
  const std::string alphabet = "0123456789+-.eExX$aAfFg \t9";
  std::uniform_int_distribution<std::size_t> length(0, 12), pick(0, alphabet.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    // Every 97th round adds one arbitrary byte from 1 to 255, never a NUL, which Pattern::prefix
    // could not see past.
    if (round % 97 == 0) text += static_cast<char>(1 + rng() % 255);

    IntegerEntry i = checkIntegerEntry(text);
    ASSERT_EQ(i.verdict, referenceVerdict(text, referenceInteger)) << '"' << text << '"';
    if (i.verdict == EntryVerdict::Valid) {
      ASSERT_EQ(i.value, *referenceInteger(text)) << '"' << text << '"';
    }

    RealEntry r = checkRealEntry(text);
    ASSERT_EQ(r.verdict, referenceVerdict(text, referenceReal)) << '"' << text << '"';
    if (r.verdict == EntryVerdict::Valid) {
      ASSERT_EQ(r.value, *referenceReal(text)) << '"' << text << '"';
    }
  }
}

TEST(SettingsFuzz, IniNumberReadersAgreeWithIndependentPrefixes) {
  std::mt19937 rng(5);
  const std::string alphabet = "0123456789-+.eE x";
  std::uniform_int_distribution<std::size_t> length(0, 14), pick(0, alphabet.size() - 1);
  // Unlike the entry grammar, this has no plus sign and no blanks. With no match, both readers are
  // expected to give 0.
  const Pattern realPrefix("^-?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?");
  const Pattern integerPrefix("^-?[0-9]+");
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];

    double expectedReal = 0.0;
    if (auto n = realPrefix.prefix(text)) expectedReal = std::strtod(text.substr(0, *n).c_str(), nullptr);
    ASSERT_EQ(readIniReal(text), expectedReal) << '"' << text << '"';

    std::int32_t expectedInteger = 0;
    if (auto n = integerPrefix.prefix(text)) {
      long long v = std::strtoll(text.substr(0, *n).c_str(), nullptr, 10);
      // At most 14 digits fit in long long, and larger values saturate: "99999999999" reads as
      // 2147483647.
      expectedInteger = static_cast<std::int32_t>(std::clamp<long long>(v, -2147483648LL, 2147483647LL));
    }
    ASSERT_EQ(readIniInteger(text), expectedInteger) << '"' << text << '"';
  }
}

TEST(SettingsFuzz, WrittenRealsArePlainAndReadBackToFifteenDigits) {
  std::mt19937_64 rng(3);
  const Pattern plain("^-?[0-9]+([.][0-9]*[1-9])?$");
  for (int round = 0; round < 20000; ++round) {
    double v;
    // Random bit patterns cover every sign and exponent. Zero, subnormals, infinities and NaN are
    // skipped.
    std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isnormal(v)) continue;
    const std::string text = formatReal(v);
    // Plain means an optional minus, digits, and an optional fraction with no trailing zero, never
    // an exponent, so 1e300 comes out as 301 digits.
    ASSERT_TRUE(plain.matches(text)) << text;
    const double back = std::strtod(text.c_str(), nullptr);
    // The relative error is at most 1e-14, about fifteen significant digits.
    ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << text;
    // Formatting the value read back gives the same text, so repeated load and save cycles do not
    // drift.
    ASSERT_EQ(formatReal(back), text);
  }
}

}  // namespace
}  // namespace orv
