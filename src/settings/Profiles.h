#pragma once
// Named profiles: whole sets of settings kept under a name, each an INI file
// of the settings file's own format in a "profiles" folder beside the
// settings file ("<name>.ini"). A profile holds what the settings file's
// known sections hold (the twelve windows and the main switches), nothing
// of the machine (devices).
//
// A profile is written like the settings file, atomically: a crash or a
// full disk during a save leaves the old profile (or none), never half of
// one. A profile that lost keys (cut short, edited by hand, damaged) still
// loads: what it holds is used, the missing keys take the missing-file
// values as in a partial settings file, and one message says so.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"
#include "settings/IniFile.h"

namespace orv {

// A profile's settings, and the one message a damaged profile gives.
struct LoadedProfile {
  IniFile file;
  std::optional<std::string> warning;
};

class ProfileStore {
 public:
  // The profiles of the settings file `settingsFile`.
  explicit ProfileStore(const std::filesystem::path& settingsFile);

  const std::filesystem::path& folder() const { return folder_; }

  // Why a name cannot be a profile's, or success: empty or blank, with a
  // path separator ("/" or "\"), starting with a dot, or holding a control
  // character.
  static Status checkName(std::string_view name);

  // The names of the profiles saved so far, sorted without regard to case.
  std::vector<std::string> list() const;
  bool exists(std::string_view name) const;
  std::filesystem::path pathOf(std::string_view name) const;

  // Saves `settings` under `name`, creating the folder when needed. A
  // profile of that name is replaced only when `replace` says so (the
  // front end asks first); otherwise that is the failure.
  Status save(std::string_view name, const IniFile& settings, bool replace) const;
  // A profile that is not there, or cannot be read, is a failure and
  // nothing is to be applied.
  Result<LoadedProfile> load(std::string_view name) const;
  Status remove(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

// One message when `file` lacks any of the settings the program keeps
// (naming `what` and how many are missing), else nothing.
std::optional<std::string> missingSettingsWarning(const IniFile& file, std::string_view what);

}  // namespace orv
