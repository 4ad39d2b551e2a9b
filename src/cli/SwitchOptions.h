#pragma once
// The switch options shared by `process` and `run`, and the settings file
// they start from.

#include <filesystem>
#include <string>

#include "cli/Recording.h"

namespace CLI {
class App;
}

namespace orv::cli {

struct CommonOptions {
  std::string settingsFile;  // empty: the program's own (settingsFileLocation)
  bool noSettings = false;
  std::string testTone;
  SwitchOptions switches;
};

// Registers --settings, --no-settings, --rx, --tx, --usb-lsb, --dsp,
// --swap-in, --swap-out, --test-tone on a subcommand.
void addCommonOptions(CLI::App& command, CommonOptions& options);

// Checks what CLI11 cannot (switch names, the test-tone text); throws a
// usage error (exit 2) with one line on failure.
void validateCommonOptions(CommonOptions& options);

// The settings file the program uses: the one named, or the program's own
// "Settings.ini" (settingsFileLocation).
std::filesystem::path settingsPath(const CommonOptions& options);

// Builds the system, runs the start-up fan-out with the settings (or the
// missing-file defaults) and presses the switches the options name. A named
// settings file that is missing, unreadable, not a regular file or far too
// large is a failure (exit 1); the default file missing, or a file with none
// of the known sections, is one warning line. Says which settings are in use:
// the file, or "the missing-file values".
std::string startSystem(System& system, const CommonOptions& options);

// SIGINT and SIGTERM end the program at once with exit code 130 or 143,
// removing any named temporary first (an unnamed one vanishes by itself).
void installCleanupOnSignals();

// One-line failure on stderr, then exit code 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace orv::cli
