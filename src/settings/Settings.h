#pragma once
// Every setting of the program in one object: the twelve settings window
// models (in the main window's creation order) and the main window's switch
// store, each setting reachable by its SettingKey, with the start-up load and
// the exit save in their one order.
//
// Load order: InOutWindow, FiltersWindow, NotchWindow, NoiseReductionWindow,
// NoiseBlankerWindow, TwoToneWindow, CompressorWindow, EqualiserWindow,
// AgcWindow, NoiseGateWindow, LimiterWindow, LevelsWindow (kLoadOrder), then
// ChannelSettings; the save runs in the same order, which is also the section
// order of a new file. The main window's start-up and exit steps that fall
// between the windows and the switch store (test generator and spectrum
// display at start-up; receive chain and spectrum display at exit) come in
// through `between`, so the whole sequence is written here once.
//
// Threads: as SettingsWindowModel (user-interface thread; block values read
// from anywhere).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Link.h"
#include "settings/ChannelSettings.h"
#include "settings/SettingsModel.h"

namespace orv {

class Settings {
 public:
  Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The switch store of "L_R"; its events switch the main window's lamps on.
  ChannelSettings channel;

  SettingsWindowModel& window(SettingsOwner owner) { return windows_.at(static_cast<std::size_t>(owner)); }
  const SettingsWindowModel& window(SettingsOwner owner) const {
    return windows_.at(static_cast<std::size_t>(owner));
  }
  // The window that owns a setting, and the setting itself (any key of the
  // twelve windows; the "L_R" keys have no model: see stored()).
  SettingsWindowModel& windowOf(SettingKey key) { return window(ownerOf(key)); }
  SettingModel& operator[](SettingKey key) { return windowOf(key).setting(indexInWindow(key)); }
  const SettingModel& operator[](SettingKey key) const {
    return window(ownerOf(key)).setting(indexInWindow(key));
  }
  // The var point that offers a setting's block value.
  EventLink var(SettingKey key) const { return (*this)[key].var(); }

  // What the user does to a setting (see SettingsWindowModel).
  void setPosition(SettingKey key, std::int32_t position) {
    windowOf(key).setPosition(indexInWindow(key), position);
  }
  EntryVerdict typeEntry(SettingKey key, std::string_view text) {
    return windowOf(key).typeEntry(indexInWindow(key), text);
  }
  void leaveEntry(SettingKey key) { windowOf(key).leaveEntry(indexInWindow(key)); }
  void toggleSwitch(SettingKey key) { windowOf(key).toggleSwitch(indexInWindow(key)); }

  // The value the next save writes, for every key including "L_R".
  StoredValue stored(SettingKey key) const;

  // A key by its section and name, matched without regard to case.
  static std::optional<SettingKey> find(std::string_view section, std::string_view key);

  // Start-up: every window's load in order, `between`, then the switch store.
  void load(const IniFile& file, const EventLink& between = {});
  // Exit: every window's save in order, `between`, then the switch store.
  void save(IniFile& file, const EventLink& between = {}) const;

 private:
  std::array<SettingsWindowModel, kSettingsWindowCount> windows_;
};

}  // namespace orv
