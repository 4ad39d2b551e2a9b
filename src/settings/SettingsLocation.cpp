#include "settings/SettingsLocation.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace orv {

namespace {

// Whether a new file could be made in the folder. access() asks the kernel
// with the caller's own rights, so a read-only mount and a path through a
// regular file both answer no.
bool writableFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::filesystem::path settingsFileFor(const std::filesystem::path& programFolder,
                                      std::string_view xdgConfigHome, std::string_view home,
                                      SettingsFolder create) {
  const std::filesystem::path beside = programFolder / kSettingsFileName;
  std::error_code ec;
  if (std::filesystem::exists(beside, ec) || writableFolder(programFolder)) return beside;

  std::filesystem::path config;
  if (std::filesystem::path xdg(xdgConfigHome); xdg.is_absolute()) {
    config = xdg;
  } else if (std::filesystem::path h(home); h.is_absolute()) {
    config = h / ".config";
  } else {
    return beside;
  }
  const std::filesystem::path folder = config / "orvane";
  if (create == SettingsFolder::Create)
    std::filesystem::create_directories(folder, ec);  // a failure shows at the save
  return folder / kSettingsFileName;
}

std::filesystem::path settingsFileLocation(SettingsFolder create) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  return settingsFileFor(folder, environment("XDG_CONFIG_HOME"), environment("HOME"), create);
}

}  // namespace orv
