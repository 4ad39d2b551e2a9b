#include "cli/SwitchOptions.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "settings/SettingsLocation.h"

namespace orv::cli {

void addCommonOptions(CLI::App& cmd, CommonOptions& o, bool allowNoSettings) {
  CLI::Option* settings =
      cmd.add_option("--settings", o.settingsFile, "settings file (default: the program's own, as `orvane-cli settings` prints)");
  if (allowNoSettings) {
    CLI::Option* none = cmd.add_flag("--no-settings", o.noSettings, "start from the missing-file defaults");
    settings->excludes(none);
  }
  cmd.add_option("--rx", o.switches.rx, "receive switches to light: notch,nb,nr,agc,mictest; cw selects the CW band")
      ->delimiter(',');
  cmd.add_option("--tx", o.switches.tx, "transmit switches to light: cmpr,eql,ng,clip,2tone")->delimiter(',');
  cmd.add_flag("--usb-lsb", o.switches.usbLsb, "sideband inversion on");
  cmd.add_flag("--dsp", o.switches.dsp, "DSP level mode on");
  cmd.add_flag("--swap-in", o.switches.swapIn, "swap the channels at the input (L_R IN)");
  cmd.add_flag("--swap-out", o.switches.swapOut, "swap the channels at the output (L_R OUT)");
  cmd.add_option("--test-tone", o.testTone, "replace the receive input by a test tone: HZ[:AMPLITUDE], 50..5000 Hz");
}

void validateCommonOptions(CommonOptions& o) {
  if (auto bad = checkSwitchNames(o.switches)) throw CLI::ValidationError(*bad);
  if (!o.testTone.empty() && !parseTestTone(o.testTone, o.switches)) {
    throw CLI::ValidationError("--test-tone: expected HZ (50..5000) or HZ:AMPLITUDE (above 0, at most 1), got '" + o.testTone + "'");
  }
}

std::filesystem::path settingsPath(const CommonOptions& o) {
  if (!o.settingsFile.empty()) return o.settingsFile;
  return settingsFileLocation();
}

void startSystem(System& system, const CommonOptions& o) {
  if (o.noSettings) {
    system.startUp(IniFile{});
  } else {
    const std::filesystem::path path = settingsPath(o);
    if (auto error = system.startUp(path)) fail(*error);
  }
  applySwitches(system, o.switches);
}

void fail(const std::string& message) {
  std::cerr << "orvane-cli: " << message << '\n';
  throw CLI::RuntimeError(1);
}

}  // namespace orv::cli
