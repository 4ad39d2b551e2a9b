/*
 * Checks `--set SECTION.KEY=VALUE` text against the settings tables and turns it into a
 * SettingOverride that applyTo writes into an IniFile. split cuts the text apart, then the
 * section, the key and the value's kind and range are checked in turn. Each refusal names what
 * would have been accepted: the known sections, the section's keys, or the value range shown as
 * the user would write it.
 */
#include "cli/SettingOverride.h"

#include <optional>
#include <string>
#include <vector>

#include "settings/EntryRules.h"
#include "settings/IniFile.h"
#include "settings/NumberText.h"
#include "settings/Settings.h"

namespace orv {

namespace {

// Views into the caller's text, valid only while that text lives.
struct Parts {
  std::string_view section, key, value;
};

// Blanks around a name or a value mean nothing, as in the settings file.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Cuts at the first '=' and at the first '.' before it. "Rx . Gain = 5" gives Rx, Gain and 5, and
// "a.b.c=1" gives section a with key b.c. An empty part refuses the whole text.
std::optional<Parts> split(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, eq);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  Parts p{trimmed(name.substr(0, dot)), trimmed(name.substr(dot + 1)), trimmed(text.substr(eq + 1))};
  if (p.section.empty() || p.key.empty() || p.value.empty()) return std::nullopt;
  return p;
}

// Joins the names with ", ".
template <class Names>
std::string listed(const Names& names) {
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list;
}

std::string sectionsListed() {
  std::vector<std::string_view> sections;
  for (const WindowSpec& w : kWindowSpecs) sections.push_back(w.section);
  return listed(sections);
}

// Sections are matched with sameName, as when the settings file is read.
const WindowSpec* findSection(std::string_view section) {
  for (const WindowSpec& w : kWindowSpecs) {
    if (sameName(w.section, section)) return &w;
  }
  return nullptr;
}

std::string keysListed(const WindowSpec& w) {
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < w.count; ++i) keys.push_back(settingSpec(w, i).key);
  return listed(keys);
}

// The stored value at a slider position, as the user would write it: the
// load rule run backwards.
std::string valueAt(const SettingSpec& spec, std::int32_t position) {
  switch (spec.load) {
    case LoadRule::Hundredfold:
      return formatReal(position / 100.0);
    case LoadRule::Thousandfold:
      return formatReal(position / 1000.0);
    case LoadRule::TwentyMinus:
      return formatInteger(20 - position);
    case LoadRule::Identity:
    case LoadRule::OnWhenOne:
      break;
  }
  return formatInteger(position);
}

std::string accepted(const SettingSpec& spec) {
  if (spec.load == LoadRule::OnWhenOne) return "0 (off) or 1 (on)";
  std::string low = valueAt(spec, spec.minimum), high = valueAt(spec, spec.maximum);
  // TwentyMinus reverses the order: positions 0 to 20 give values 20 and 0, which are swapped so
  // the range reads "0 to 20".
  if (spec.load == LoadRule::TwentyMinus) std::swap(low, high);
  return (spec.kind == NumberKind::Integer ? "a whole number from " : "a number from ") + low + " to " + high;
}

}  // namespace

// Checks only the SECTION.KEY=VALUE shape, not whether the names exist.
bool looksLikeSettingOverride(std::string_view text) { return split(text).has_value(); }

Result<SettingOverride> parseSettingOverride(std::string_view text) {
  const std::optional<Parts> parts = split(text);
  const std::string quoted = "--set " + std::string(text) + ": ";
  if (!parts) return Status::failure(quoted + "expected SECTION.KEY=VALUE");
  const WindowSpec* window = findSection(parts->section);
  if (!window)
    return Status::failure(quoted + "no section " + std::string(parts->section) + " (" + sectionsListed() +
                           ")");
  const std::optional<SettingKey> key = Settings::find(parts->section, parts->key);
  if (!key) {
    return Status::failure(quoted + std::string(window->section) + " has no key " + std::string(parts->key) +
                           " (" + keysListed(*window) + ")");
  }
  const SettingSpec& spec = settingSpec(*key);
  const std::string refused =
      quoted + std::string(spec.section) + "." + std::string(spec.key) + " takes " + accepted(spec);

  // The value is first parsed for the setting's kind; a malformed number gets the same refusal as
  // one out of range.
  const EntryCheck number = checkEntry(spec.kind, parts->value);
  if (number.verdict != EntryVerdict::Valid) return Status::failure(refused);
  const StoredValue value = spec.kind == NumberKind::Integer ? StoredValue::ofInteger(number.number.integer)
                                                             : StoredValue::ofReal(number.number.real);
  if (spec.load == LoadRule::OnWhenOne) {
    // Any number but 1 loads as off; only the two a user means are taken.
    if (value.toReal() != 0.0 && value.toReal() != 1.0) return Status::failure(refused);
  } else {
    // The unclamped position is checked so that an out-of-range value is refused rather than
    // silently clamped on load.
    const std::int64_t position = unclampedLoadPosition(spec, value);
    if (position < spec.minimum || position > spec.maximum) return Status::failure(refused);
  }
  // The value is kept as formatInteger or formatReal write it, not as it was typed.
  return SettingOverride{
      *key, spec.kind == NumberKind::Integer ? formatInteger(value.integer) : formatReal(value.real)};
}

void applyTo(IniFile& file, const SettingOverride& o) {
  // Written under the spec's own section and key spelling, not the one the user typed.
  const SettingSpec& spec = settingSpec(o.key);
  file.write(spec.section, spec.key, o.value);
}

std::string describe(const SettingOverride& o) {
  const SettingSpec& spec = settingSpec(o.key);
  return std::string(spec.section) + "." + std::string(spec.key) + "=" + o.value;
}

}  // namespace orv
