// orvane-cli settings [FILE [--write OUT]]: loads a settings file the way the
// program does at start-up, prints every setting, and optionally saves the
// sections the way the program does at exit. Without FILE it prints the
// settings file the programs use.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "app/System.h"
#include "cli/Commands.h"
#include "cli/OptionChecks.h"
#include "cli/SwitchOptions.h"
#include "settings/NumberText.h"
#include "settings/SettingsLocation.h"

namespace orv::cli {

namespace {

struct SettingsOptions {
  std::string file;
  std::string out;
};

std::string blockText(const TData& b) {
  return b.kind == DataKind::Integer ? formatInteger(b.integer) : formatReal(b.real);
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// One row per key in file order: section, key, stored value, slider position
// (a switch: on/off), block value (a switch: its state).
void printTable(const System& system, std::ostream& out) {
  const Settings& settings = system.settings();
  const std::array<const Led*, 3> mainSwitches{&system.swapInputLed, &system.swapOutputLed, &system.dspLed};
  std::vector<std::array<std::string, 5>> rows;
  rows.push_back({"section", "key", "stored", "position", "block"});
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const SettingKey key = static_cast<SettingKey>(i);
    const SettingSpec& spec = settingSpec(key);
    std::array<std::string, 5> row{std::string(spec.section), std::string(spec.key),
                                   settings.stored(key).text(), "", ""};
    if (spec.owner == SettingsOwner::ChannelSettings) {
      const Led& lamp = *mainSwitches[indexInWindow(key)];
      row[3] = onOff(lamp.isOn());
      row[4] = formatInteger(lamp.state());
    } else {
      const SettingModel& s = settings[key];
      row[3] = spec.binding == Binding::Switch ? onOff(s.switchOn()) : formatInteger(s.position());
      row[4] = blockText(s.blockValue());
    }
    rows.push_back(std::move(row));
  }

  std::array<std::size_t, 5> width{};
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(width[c] - row[c].size() + 2, ' ');
    }
    out << line << '\n';
  }
}

void runSettings(const SettingsOptions& options) {
  if (options.file.empty()) {
    // Only said: the configuration folder is made by the programs that
    // write there.
    std::cout << settingsFileLocation(SettingsFolder::AsItIs).string() << '\n';
    return;
  }
  // The program's own start-up, with the file's settings (nothing of the
  // road is shown).
  Session session(
      SessionOptions{options.file, false, false, false, SystemShows{.spectrum = false, .meters = false}});
  const StartUpReport report = session.start();
  if (!report.read.ok()) fail(report.read.message());
  printTable(session.system(), std::cout);
  std::cout.flush();

  if (options.out.empty()) return;
  // As at exit: the sections are written into the file as it is now, every
  // other line of it kept.
  if (Status saved = session.saveAs(options.out); !saved.ok()) fail(saved.message());
}

}  // namespace

void addSettingsCommand(CLI::App& app) {
  auto options = std::make_shared<SettingsOptions>();
  CLI::App* command = app.add_subcommand(
      "settings",
      "Load a settings file as the program does at start-up and print every setting; without FILE, print the "
      "settings file the programs use");
  CLI::Option* file =
      command->add_option("FILE", options->file, "Settings file to load (a missing file gives the defaults)")
          ->check(nonEmpty());
  command
      ->add_option("--write", options->out,
                   "Save the sections into OUT as the program does at exit (other lines of OUT are kept)")
      ->option_text("OUT")
      ->check(nonEmpty())
      ->needs(file);
  command->callback([options] { runSettings(*options); });
}

}  // namespace orv::cli
