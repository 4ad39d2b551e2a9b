#pragma once
// The switch options shared by `process` and `run`, and the settings file
// they start from.

#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "cli/Recording.h"

namespace CLI {
class App;
}

namespace orv::cli {

struct CommonOptions {
  std::string settingsFile;  // empty: the program's own (settingsFileLocation)
  bool noSettings = false;
  std::string profile;  // a named profile beside the program's own settings file
  std::string testTone;
  std::vector<std::string> overrides;  // --set SECTION.KEY=VALUE, in order
  SwitchOptions switches;
};

// Registers --settings, --no-settings, --profile, --set, --rx, --tx, --usb-lsb, --dsp,
// --swap-in, --swap-out, --test-tone on a subcommand.
void addCommonOptions(CLI::App& command, CommonOptions& options);

// Checks what CLI11 cannot (switch names, the test-tone text, the shape of
// --set); throws a usage error (exit 2) with one line on failure.
void validateCommonOptions(CommonOptions& options);

// The session a command runs on, started: the settings the options name
// (the program's own "Settings.ini" with the starter-file rule, a named
// file, or none) with the overrides in them, then the switches the options
// name. A named settings file that is missing, unreadable, not a regular
// file or far too large is a failure (exit 1), and so is an override naming
// no setting or a value the setting does not take; the default file missing,
// or a file with none of the known sections, is one warning line. A
// profile is a named settings file: one that is not there is a failure, a
// damaged one a warning line. `used`
// says which settings are in use, for the summary line. `shows`: what the
// command shows of the road (no command draws a spectrum).
std::unique_ptr<Session> startSession(const CommonOptions& options, std::string& used, SystemShows shows);

// One-line failure on stderr, then exit code 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace orv::cli
