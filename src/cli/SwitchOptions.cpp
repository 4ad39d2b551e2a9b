#include "cli/SwitchOptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/OptionChecks.h"
#include "cli/SettingOverride.h"
#include "settings/IniFile.h"
#include "settings/NumberText.h"
#include "settings/Profiles.h"
#include "settings/SettingsLocation.h"
#include "testgen/TestGenerator.h"

namespace orv::cli {

void addCommonOptions(CLI::App& cmd, CommonOptions& o) {
  CLI::Option* settings =
      cmd.add_option("--settings", o.settingsFile,
                     "settings file (default: the program's own, as `orvane-cli settings` prints)")
          ->check(nonEmpty());
  CLI::Option* none =
      cmd.add_flag("--no-settings", o.noSettings, "start from the missing-file values (no file read)");
  settings->excludes(none);
  CLI::Option* profile = cmd.add_option(
      "--profile", o.profile, "use a profile saved in the window (PROFILES) instead of the settings file");
  profile->excludes(settings);
  profile->excludes(none);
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
                 "receive switches to light: notch,nb,nr,agc,mictest; nr2 is nr in the spectral mode; cw "
                 "selects the CW band")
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
                 "replace the receive input by a test tone: HZ[:AMPLITUDE], 50..5000 Hz")
      ->check(nonEmpty());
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

namespace {

void warn(const std::string& message) { std::cerr << "orvane-cli: " << message << '\n'; }

// Puts the --set overrides into the settings text, in order; says them.
Status applyOverrides(const std::vector<std::string>& overrides, IniFile& file, std::string& said) {
  for (const std::string& text : overrides) {
    Result<SettingOverride> parsed = parseSettingOverride(text);
    if (!parsed.ok()) return parsed.status();
    applyTo(file, *parsed);
    said += (said.empty() ? " with " : ", ") + describe(*parsed);
  }
  return Status::success();
}

}  // namespace

std::unique_ptr<Session> startSession(const CommonOptions& o, std::string& used, SystemShows shows) {
  SessionOptions options;
  options.shows = shows;
  std::optional<std::string> profileWarning;
  if (!o.profile.empty()) {
    // Read once here for its own messages; the session then starts from the
    // same file as if --settings had named it.
    const ProfileStore store(settingsFileLocation());
    Result<LoadedProfile> loaded = store.load(o.profile);
    if (!loaded.ok()) fail(loaded.message());
    profileWarning = loaded->warning;
    options.settingsFile = store.pathOf(o.profile);
    options.mustExist = true;
  } else if (!o.noSettings) {
    // A first start finds no file at the program's own place: the starter
    // file goes there, so that it runs on usable values. A file named on the
    // command line is the user's to make, and must be there.
    const bool named = !o.settingsFile.empty();
    options.settingsFile = named ? std::filesystem::path(o.settingsFile) : settingsFileLocation();
    options.starterWhenMissing = !named;
    options.mustExist = named;
  }
  auto session = std::make_unique<Session>(options);
  std::string overridden;
  const StartUpReport report =
      session->start([&](IniFile& file) { return applyOverrides(o.overrides, file, overridden); });
  if (!report.starterNote.empty()) warn(report.starterNote);
  if (!report.read.ok()) fail(report.read.message());
  const std::string path = options.settingsFile.string();
  if (profileWarning) {
    warn(*profileWarning);
  } else if (o.noSettings || report.starterFailed) {
    // Nothing to say, or said already with the reason.
  } else if (report.missing) {
    warn("no settings file at " + path + "; the missing-file values are in use");
  } else if (report.noKnownSection) {
    warn(path + " holds none of the known sections; the missing-file values are in use");
  }
  used = report.used + overridden;
  applySwitches(session->system(), o.switches);
  return session;
}

void fail(const std::string& message) {
  std::cerr << "orvane-cli: " << message << '\n';
  throw CLI::RuntimeError(1);
}

}  // namespace orv::cli
