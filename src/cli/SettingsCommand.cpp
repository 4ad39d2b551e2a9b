// orvane-cli settings FILE [--write OUT]: loads a settings file the way the
// program does at start-up, prints every setting, and optionally saves the
// sections the way the program does at exit.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "settings/ChannelSettings.h"
#include "cli/Commands.h"
#include "settings/NumberText.h"
#include "settings/SettingsStore.h"

namespace orv::cli {

namespace {

struct SettingsOptions {
  std::string file;
  std::string out;
};

std::string blockText(const TData& b) {
  return b.kind == DataKind::Integer ? formatInteger(b.integer) : formatReal(b.real);
}

// The settings part of the program: the twelve window models and the switch
// store, with the main window's three stored switches reduced to their
// states (a stored 1 switches one on, and the change stores the state, as
// the switch's lamp does in the window).
class SettingsSession {
 public:
  SettingsSession() {
    channel_.swapInputOn = EventLink::toCallable(switchOn_[0]);
    channel_.swapOutputOn = EventLink::toCallable(switchOn_[1]);
    channel_.dspOn = EventLink::toCallable(switchOn_[2]);
  }

  // Start-up: every window's load in order, then the switch store's.
  void load(const IniFile& file) {
    store_.loadAll(file);
    channel_.load(file);
  }

  // Exit: every window's save in order, then the switch store's.
  void save(IniFile& file) const {
    store_.saveAll(file);
    channel_.save(file);
  }

  void printTable(std::ostream& out) const {
    std::vector<std::array<std::string, 5>> rows;
    rows.push_back({"section", "key", "stored", "position", "block"});
    for (SettingsOwner owner : kLoadOrder) {
      const SettingsWindowModel& w = store_.window(owner);
      for (std::size_t i = 0; i < w.size(); ++i) {
        const SettingModel& s = w.setting(i);
        const bool lamp = s.spec().binding == Binding::Switch;
        rows.push_back({std::string(w.section()), std::string(s.spec().key), s.stored().text(),
                        lamp ? onOff(s.switchOn()) : formatInteger(s.position()), blockText(s.blockValue())});
      }
    }
    const WindowSpec& lr = windowSpec(SettingsOwner::ChannelSettings);
    const std::array<std::int32_t, 3> stored{channel_.storedSwapInput(), channel_.storedSwapOutput(),
                                             channel_.storedDsp()};
    for (std::size_t i = 0; i < lr.count; ++i) {
      rows.push_back({std::string(lr.section), std::string(settingSpec(lr, i).key), formatInteger(stored[i]),
                      onOff(switches_[i] == 1), formatInteger(switches_[i])});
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

 private:
  static std::string onOff(bool on) { return on ? "on" : "off"; }

  struct SwitchOn {
    SettingsSession* session;
    std::size_t index;
    void operator()(TData&) const { session->switchOn(index); }
  };

  void switchOn(std::size_t index) {
    if (switches_[index] == 1) return;
    switches_[index] = 1;
    TData state = TData::ofInt(1);
    if (index == 0) channel_.storeSwapInput(state);
    if (index == 1) channel_.storeSwapOutput(state);
    if (index == 2) channel_.storeDsp(state);
  }

  SettingsStore store_;
  ChannelSettings channel_;
  std::array<std::int32_t, 3> switches_{};
  std::array<SwitchOn, 3> switchOn_{{{this, 0}, {this, 1}, {this, 2}}};
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "orvane-cli: " << message << '\n';
  throw CLI::RuntimeError(1);
}

void runSettings(const SettingsOptions& options) {
  IniFile::LoadResult input = IniFile::load(options.file);
  if (input.error) fail(*input.error);

  // Large: the models hold every setting's state; one per run.
  auto session = std::make_unique<SettingsSession>();
  session->load(input.file);
  session->printTable(std::cout);
  std::cout.flush();

  if (options.out.empty()) return;
  // As at exit: the sections are written into the file as it is now, every
  // other line of it kept.
  IniFile::LoadResult output = IniFile::load(options.out);
  if (output.error) fail(*output.error);
  session->save(output.file);
  if (auto error = output.file.save(options.out)) fail(*error);
}

}  // namespace

void addSettingsCommand(CLI::App& app) {
  auto options = std::make_shared<SettingsOptions>();
  CLI::App* command = app.add_subcommand(
      "settings", "Load a settings file as the program does at start-up and print every setting");
  command->add_option("FILE", options->file, "Settings file to load (a missing file gives the defaults)")
      ->required();
  command
      ->add_option("--write", options->out,
                   "Save the sections into OUT as the program does at exit (other lines of OUT are kept)")
      ->option_text("OUT");
  command->callback([options] { runSettings(*options); });
}

}  // namespace orv::cli
