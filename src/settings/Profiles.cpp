/*
 * Keeps named profiles as INI files in a "profiles" folder beside the settings file, one
 * "<name>.ini" per name. Every public call first runs the name through checkName and only then
 * maps it to a path with pathOf, so no refused name ever reaches the file system. Saving and
 * loading go through IniFile, so a profile gets the same atomic write and the same read limits as
 * the settings file. list() reads the folder back under the same name rules, and load() adds the
 * missingSettingsWarning message when known keys are absent.
 */
#include "settings/Profiles.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "settings/SettingsTable.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".ini";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string quoted(std::string_view name) { return "profile \"" + std::string(name) + "\""; }

}  // namespace

ProfileStore::ProfileStore(const fs::path& settingsFile) : folder_(settingsFile.parent_path() / "profiles") {}

Status ProfileStore::checkName(std::string_view name) {
  // An empty name also satisfies all_of and is refused here, so the name.front() check below never
  // sees an empty string.
  if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); })) {
    return Status::failure("a profile needs a name");
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return Status::failure(quoted(name) + ": a name cannot hold \"/\" or \"\\\"");
  }
  if (name.front() == '.') return Status::failure(quoted(name) + ": a name cannot start with a dot");
  if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return Status::failure(quoted(name) + ": a name cannot hold control characters");
  }
  return Status::success();
}

fs::path ProfileStore::pathOf(std::string_view name) const {
  return folder_ / (std::string(name) + std::string(kExtension));
}

std::vector<std::string> ProfileStore::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form, a missing or unreadable folder ends the loop quietly and gives an
  // empty list rather than an exception.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != kExtension || !it->is_regular_file(ec)) continue;
    const std::string name = p.stem().string();
    // A stem that checkName refuses is skipped, so the list offers only names that load and remove
    // accept.
    if (checkName(name).ok()) names.push_back(name);
  }
  // Orders by lowercased text and breaks ties bytewise, so "Beta", "alpha", "Alpha" come out as
  // "Alpha", "alpha", "Beta" every time.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

bool ProfileStore::exists(std::string_view name) const {
  std::error_code ec;
  return checkName(name).ok() && fs::exists(pathOf(name), ec);
}

Status ProfileStore::save(std::string_view name, const IniFile& settings, bool replace) const {
  if (Status named = checkName(name); !named.ok()) return named;
  if (!replace && exists(name)) return Status::failure(quoted(name) + " exists already");
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Status::failure(folder_.string() + ": cannot be created (" + ec.message() + ")");
  return settings.save(pathOf(name));
}

Result<LoadedProfile> ProfileStore::load(std::string_view name) const {
  if (Status named = checkName(name); !named.ok()) return named;
  const fs::path path = pathOf(name);
  std::error_code ec;
  // IniFile::load treats a missing file as an empty one, so the absence is caught here to make it
  // a failure instead of a profile with every key missing.
  if (!fs::exists(path, ec))
    return Status::failure(quoted(name) + ": no such profile (" + path.string() + ")");
  Result<IniFile> read = IniFile::load(path);
  if (!read.ok()) return read.status();
  LoadedProfile loaded{std::move(*read), std::nullopt};
  loaded.warning = missingSettingsWarning(loaded.file, quoted(name));
  return loaded;
}

Status ProfileStore::remove(std::string_view name) const {
  if (Status named = checkName(name); !named.ok()) return named;
  std::error_code ec;
  // fs::remove returns false without setting ec when nothing was there, which is why that case is
  // reported as "no such profile".
  if (!fs::remove(pathOf(name), ec)) {
    return Status::failure(quoted(name) + ": cannot be deleted (" +
                           (ec ? ec.message() : std::string("no such profile")) + ")");
  }
  return Status::success();
}

std::optional<std::string> missingSettingsWarning(const IniFile& file, std::string_view what) {
  std::size_t missing = 0;
  // A key that is present with an empty value still reads as a string and is not counted as
  // missing.
  for (const SettingSpec& spec : kSettings) {
    if (!file.read(spec.section, spec.key)) ++missing;
  }
  if (missing == 0) return std::nullopt;
  return std::string(what) + " is incomplete or damaged: " + std::to_string(missing) + " of " +
         std::to_string(kSettings.size()) + " settings are missing and take the missing-file values";
}

}  // namespace orv
