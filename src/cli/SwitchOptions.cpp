#include "cli/SwitchOptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "base/AtomicFile.h"
#include "cli/SettingOverride.h"
#include "settings/FactorySettings.h"
#include "settings/IniFile.h"
#include "settings/NumberText.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsTable.h"
#include "testgen/TestGenerator.h"

namespace orv::cli {

void addCommonOptions(CLI::App& cmd, CommonOptions& o) {
  CLI::Option* settings =
      cmd.add_option("--settings", o.settingsFile,
                     "settings file (default: the program's own, as `orvane-cli settings` prints)");
  CLI::Option* none =
      cmd.add_flag("--no-settings", o.noSettings, "start from the missing-file values (no file read)");
  settings->excludes(none);
  cmd.add_option("--set", o.overrides,
                 "override one setting for this run: SECTION.KEY=VALUE as in the settings file (repeatable)")
      ->option_text("SECTION.KEY=VALUE")
      ->expected(1)
      ->allow_extra_args(false)  // one value per --set: the recordings after it stay positional
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Each list is one comma-separated word: taken greedily, a list before
  // the recordings would swallow the first of them (process takes any
  // number of inputs with -o).
  cmd.add_option("--rx", o.switches.rx,
                 "receive switches to light: notch,nb,nr,agc,mictest; cw selects the CW band")
      ->delimiter(',')
      ->allow_extra_args(false);
  cmd.add_option("--tx", o.switches.tx, "transmit switches to light: cmpr,eql,ng,clip,2tone")
      ->delimiter(',')
      ->allow_extra_args(false);
  cmd.add_flag("--usb-lsb", o.switches.usbLsb, "sideband inversion on");
  cmd.add_flag("--dsp", o.switches.dsp, "DSP level mode on");
  cmd.add_flag("--swap-in", o.switches.swapIn, "swap the channels at the input (L_R IN)");
  cmd.add_flag("--swap-out", o.switches.swapOut, "swap the channels at the output (L_R OUT)");
  cmd.add_option("--test-tone", o.testTone,
                 "replace the receive input by a test tone: HZ[:AMPLITUDE], 50..5000 Hz");
}

void validateCommonOptions(CommonOptions& o) {
  if (Status names = checkSwitchNames(o.switches); !names.ok()) throw CLI::ValidationError(names.message());
  if (!o.testTone.empty() && !parseTestTone(o.testTone, o.switches)) {
    throw CLI::ValidationError(
        "--test-tone: expected HZ (50..5000) or HZ:AMPLITUDE (above 0, at most 1), got '" + o.testTone + "'");
  }
  // The generator plays what its slider can be set to; say so when that is
  // not what was asked for.
  if (o.switches.testToneHz) {
    const double asked = o.switches.testToneAmplitude;
    const double used = TestGenerator::amplitudeAt(testToneAmplitudePosition(asked));
    if (used != asked) {
      const std::string typed = o.testTone.substr(o.testTone.find(':') + 1);
      std::cerr << "orvane-cli: --test-tone: amplitude " << typed
                << (asked < TestGenerator::amplitudeAt(TestGenerator::kAmplitudeMin)
                        ? " is below the slider's smallest step"
                        : " is not on the slider's steps")
                << " of 0.001; using " << formatReal(used) << '\n';
    }
  }
  for (const std::string& text : o.overrides) {
    if (!looksLikeSettingOverride(text)) {
      throw CLI::ValidationError("--set: expected SECTION.KEY=VALUE (such as IN_OUT.RXout=0.5), got '" +
                                 text + "'");
    }
  }
}

std::filesystem::path settingsPath(const CommonOptions& o) {
  if (!o.settingsFile.empty()) return o.settingsFile;
  return settingsFileLocation();
}

namespace {

// A file with none of these sections is not a settings file of ours (an
// empty or unrelated file): everything would load as missing.
bool hasKnownSection(const IniFile& file) {
  for (SettingsOwner owner : kLoadOrder) {
    if (file.hasSection(windowSpec(owner).section)) return true;
  }
  return file.hasSection(windowSpec(SettingsOwner::ChannelSettings).section);
}

void warn(const std::string& message) { std::cerr << "orvane-cli: " << message << '\n'; }

}  // namespace

StartSettings loadStartSettings(const CommonOptions& o) {
  StartSettings start{IniFile(), "the missing-file values"};
  if (!o.noSettings) {
    const std::filesystem::path path = settingsPath(o);
    // A first start finds no file at the program's own place: the starter
    // file goes there, so that it runs on usable values. A file named on the
    // command line is the user's to make.
    bool starterFailed = false;
    if (o.settingsFile.empty()) {
      Result<bool> installed = installFactorySettings(path);
      if (!installed.ok()) {
        warn("cannot create the starter settings: " + installed.message() +
             "; the missing-file values are in use");
        starterFailed = true;
      } else if (*installed) {
        warn("created " + path.string() + " with the starter settings");
      }
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // A file named on the command line must be there: a typo would
    // otherwise process with the missing-file values (a silent receiver).
    if (!o.settingsFile.empty() && !exists) fail(path.string() + ": no such settings file");
    Result<IniFile> loaded = IniFile::load(path);
    if (!loaded.ok()) fail(loaded.message());
    if (!exists && starterFailed) {
      // Said already, with the reason.
    } else if (!exists) {
      warn("no settings file at " + path.string() + "; the missing-file values are in use");
    } else if (!hasKnownSection(*loaded)) {
      warn(path.string() + " holds none of the known sections; the missing-file values are in use");
    } else {
      start.used = path.string();
    }
    start.file = std::move(*loaded);
  }
  std::string overridden;
  for (const std::string& text : o.overrides) {
    Result<SettingOverride> parsed = parseSettingOverride(text);
    if (!parsed.ok()) fail(parsed.message());
    applyTo(start.file, *parsed);
    overridden += (overridden.empty() ? " with " : ", ") + describe(*parsed);
  }
  start.used += overridden;
  return start;
}

void startSystem(System& system, const StartSettings& settings, const SwitchOptions& switches) {
  system.startUp(settings.file);
  applySwitches(system, switches);
}

std::string startSystem(System& system, const CommonOptions& o) {
  const StartSettings settings = loadStartSettings(o);
  startSystem(system, settings, o.switches);
  return settings.used;
}

namespace {

extern "C" void onTerminatingSignal(int signal) {
  removePendingTemporaries();
  ::_exit(128 + signal);
}

}  // namespace

void installCleanupOnSignals() {
  std::signal(SIGINT, onTerminatingSignal);
  std::signal(SIGTERM, onTerminatingSignal);
}

void fail(const std::string& message) {
  std::cerr << "orvane-cli: " << message << '\n';
  throw CLI::RuntimeError(1);
}

}  // namespace orv::cli
