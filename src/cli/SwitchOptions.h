#pragma once
// The switch options shared by `process` and `run`, and the settings file
// they start from.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/Recording.h"
#include "settings/IniFile.h"

namespace CLI {
class App;
}

namespace orv::cli {

struct CommonOptions {
  std::string settingsFile;  // empty: the program's own (settingsFileLocation)
  bool noSettings = false;
  std::string testTone;
  std::vector<std::string> overrides;  // --set SECTION.KEY=VALUE, in order
  SwitchOptions switches;
};

// The settings a run starts from: the file's text with the overrides in
// it, and what to call them in the summary.
struct StartSettings {
  IniFile file;
  std::string used;  // the file, or "the missing-file values"; then the overrides
};

// Registers --settings, --no-settings, --set, --rx, --tx, --usb-lsb, --dsp,
// --swap-in, --swap-out, --test-tone on a subcommand.
void addCommonOptions(CLI::App& command, CommonOptions& options);

// Checks what CLI11 cannot (switch names, the test-tone text, the shape of
// --set); throws a usage error (exit 2) with one line on failure.
void validateCommonOptions(CommonOptions& options);

// The settings file the program uses: the one named, or the program's own
// "Settings.ini" (settingsFileLocation).
std::filesystem::path settingsPath(const CommonOptions& options);

// Reads the settings (or takes the missing-file defaults) and puts the
// overrides in. Where the program's own "Settings.ini" is missing, the
// starter file is written there first and one line says so (a failed write
// is one warning). A named settings file that is missing, unreadable, not a
// regular file or far too large is a failure (exit 1), and so is an override
// naming no setting or a value the setting does not take; the default file
// missing, or a file with none of the known sections, is one warning line.
StartSettings loadStartSettings(const CommonOptions& options);

// Builds the system: the start-up fan-out with the settings, then the
// switches the options name.
void startSystem(System& system, const StartSettings& settings, const SwitchOptions& switches);

// Both of the above; says which settings are in use.
std::string startSystem(System& system, const CommonOptions& options);

// SIGINT and SIGTERM end the program at once with exit code 130 or 143,
// removing any named temporary first (an unnamed one vanishes by itself).
void installCleanupOnSignals();

// One-line failure on stderr, then exit code 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace orv::cli
