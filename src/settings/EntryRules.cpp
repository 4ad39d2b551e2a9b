#include "settings/EntryRules.h"

#include <optional>
#include <string>

#include "settings/NumberText.h"

namespace orv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text as an integer of the field, or nothing.
std::optional<std::int32_t> parseInteger(std::string_view t) {
  constexpr std::int64_t kMax = 2147483647;
  int base = 10;
  bool negative = false;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  const std::int64_t limit = negative ? kMax + 1 : kMax;
  std::int64_t value = 0;
  for (char c : t) {
    int d = base == 16 ? hexDigit(c) : (isDigit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// The whole text as a real of the field, or nothing. Blanks are allowed only
// where the field allows them; what remains is handed to the number reader.
std::optional<double> parseReal(std::string_view t) {
  std::string compact;
  compact.reserve(t.size());
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && isBlank(t[i])) ++i;
  };
  auto takeDigits = [&] {
    std::size_t begin = i;
    while (i < t.size() && isDigit(t[i])) compact.push_back(t[i++]);
    return i - begin;
  };

  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') compact.push_back('-');
    ++i;
  }
  std::size_t digits = takeDigits();
  // A comma is a decimal point too, the way much of the world writes one.
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    compact.push_back('.');
    ++i;
    digits += takeDigits();
  }
  if (digits == 0) return std::nullopt;
  skipBlanks();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    compact.push_back('e');
    ++i;
    skipBlanks();
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      compact.push_back(t[i++]);
      skipBlanks();
    }
    if (takeDigits() == 0) return std::nullopt;
    skipBlanks();
  }
  if (i != t.size()) return std::nullopt;

  RealPrefix number = scanRealPrefix(compact, false);
  if (number.length != compact.size() || number.outOfRange) return std::nullopt;
  return number.value;
}

// The verdict shared by both number types: valid, or not yet a number but
// one with a 0 appended, or emptied, or refused.
template <class Entry, class Parse>
Entry check(std::string_view text, Parse parse) {
  Entry entry;
  if (text.empty()) {
    entry.verdict = EntryVerdict::Emptied;
  } else if (auto value = parse(text)) {
    entry.verdict = EntryVerdict::Valid;
    entry.value = *value;
  } else if (parse(std::string(text) + '0')) {
    entry.verdict = EntryVerdict::Pending;
  } else {
    entry.verdict = EntryVerdict::Refused;
  }
  return entry;
}

}  // namespace

IntegerEntry checkIntegerEntry(std::string_view text) { return check<IntegerEntry>(text, parseInteger); }

RealEntry checkRealEntry(std::string_view text) { return check<RealEntry>(text, parseReal); }

EntryCheck checkEntry(NumberKind field, std::string_view text) {
  if (field == NumberKind::Integer) {
    IntegerEntry e = checkIntegerEntry(text);
    return {e.verdict, TData::ofInt(e.value)};
  }
  RealEntry e = checkRealEntry(text);
  return {e.verdict, TData::ofReal(e.value)};
}

}  // namespace orv
