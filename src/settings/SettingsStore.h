#pragma once
// The twelve settings window models, created once in the main window's
// creation order, with the start-up loads and exit saves in their order and
// lookup by section and key for whoever binds to them (the headless system,
// the Qt windows, the command line).

#include <array>
#include <string_view>

#include "settings/SettingsModel.h"

namespace orv {

class SettingsStore {
 public:
  SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  SettingsWindowModel& window(SettingsOwner owner) { return windows_[static_cast<std::size_t>(owner)]; }
  const SettingsWindowModel& window(SettingsOwner owner) const {
    return windows_[static_cast<std::size_t>(owner)];
  }

  // Every window's LoadSettings / SaveSettings in the start-up and exit
  // order (kLoadOrder). The main window's switch section follows them; its
  // owner does that part.
  void loadAll(const IniFile& file);
  void saveAll(IniFile& file) const;

  // The window that owns a section, and one of its settings; names match
  // without regard to case. Nothing when there is no such setting.
  SettingsWindowModel* windowForSection(std::string_view section);
  SettingModel* find(std::string_view section, std::string_view key);

 private:
  std::array<SettingsWindowModel, kSettingsWindowCount> windows_;
};

}  // namespace orv
