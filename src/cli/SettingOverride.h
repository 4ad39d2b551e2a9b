#pragma once
// --set SECTION.KEY=VALUE: one setting of the file overridden for one run,
// as if the file held that value. Names match as in the file (without
// regard to case); the value must be a number of the key's kind that the
// slider can take, so an override never loads as something else than the
// user wrote (the file itself would be clamped or read as 0 silently).

#include <string>
#include <string_view>

#include "base/Status.h"
#include "settings/SettingsTable.h"

namespace orv {

class IniFile;

struct SettingOverride {
  SettingKey key;
  std::string value;  // as the file holds it: plain decimal
};

// Whether the text has the SECTION.KEY=VALUE shape at all.
bool looksLikeSettingOverride(std::string_view text);

// The setting and its value, or one line saying what is unknown or refused.
Result<SettingOverride> parseSettingOverride(std::string_view text);

// Puts the value into the file's text for the load to read.
void applyTo(IniFile& file, const SettingOverride& override);

// "SECTION.KEY=VALUE" with the names spelled as the file writes them.
std::string describe(const SettingOverride& override);

}  // namespace orv
