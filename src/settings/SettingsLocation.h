#pragma once
// Where "Settings.ini" lives, one answer for the window and the command line.
//
// Beside the program, when the file already exists there or the program's
// folder is writable: a portable install keeps its settings with it. An
// installed program's folder is read-only, and every setting would be lost
// at exit, so then the user's configuration folder takes the file:
// $XDG_CONFIG_HOME/orvane/Settings.ini, or ~/.config/orvane/Settings.ini
// when that variable is unset or not an absolute path. Choosing that folder
// creates it (the first save at exit must be able to write there).

#include <filesystem>
#include <string_view>

namespace orv {

inline constexpr std::string_view kSettingsFileName = "Settings.ini";

// Whether choosing the configuration folder makes it (the programs that
// write the file), or only names it (`orvane-cli settings`, which only says
// where the file is).
enum class SettingsFolder { Create, AsItIs };

// The rule on given places: `xdgConfigHome` and `home` are the values of
// those environment variables (empty when unset). Without a usable
// configuration folder the file stays beside the program.
std::filesystem::path settingsFileFor(const std::filesystem::path& programFolder,
                                      std::string_view xdgConfigHome, std::string_view home,
                                      SettingsFolder folder = SettingsFolder::Create);

// The rule for this process: its executable's folder and its environment.
std::filesystem::path settingsFileLocation(SettingsFolder folder = SettingsFolder::Create);

}  // namespace orv
