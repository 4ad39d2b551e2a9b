/*
 * Holds the twelve window models and runs their loads and saves in kLoadOrder. Lookup goes from a
 * section name to its window, then to one of its settings by key, both without regard to case.
 */
#include "settings/SettingsStore.h"

namespace orv {

// The models cannot be copied, so each one is built in place from a prvalue by guaranteed copy
// elision.
SettingsStore::SettingsStore()
    : windows_{{
          SettingsWindowModel(SettingsOwner::InOutWindow),
          SettingsWindowModel(SettingsOwner::NotchWindow),
          SettingsWindowModel(SettingsOwner::FiltersWindow),
          SettingsWindowModel(SettingsOwner::NoiseReductionWindow),
          SettingsWindowModel(SettingsOwner::NoiseBlankerWindow),
          SettingsWindowModel(SettingsOwner::CompressorWindow),
          SettingsWindowModel(SettingsOwner::EqualiserWindow),
          SettingsWindowModel(SettingsOwner::TwoToneWindow),
          SettingsWindowModel(SettingsOwner::AgcWindow),
          SettingsWindowModel(SettingsOwner::NoiseGateWindow),
          SettingsWindowModel(SettingsOwner::LimiterWindow),
          SettingsWindowModel(SettingsOwner::LevelsWindow),
      }} {}

void SettingsStore::loadAll(const IniFile& file) {
  // A window's load fires change events, so this order is also the order in which the windows'
  // events reach whatever listens to them.
  for (SettingsOwner owner : kLoadOrder) window(owner).loadSettings(file);
}

void SettingsStore::saveAll(IniFile& file) const {
  for (SettingsOwner owner : kLoadOrder) window(owner).saveSettings(file);
}

// A linear search; the first window whose section matches wins.
SettingsWindowModel* SettingsStore::windowForSection(std::string_view section) {
  for (SettingsWindowModel& w : windows_) {
    if (sameName(w.section(), section)) return &w;
  }
  return nullptr;
}

SettingModel* SettingsStore::find(std::string_view section, std::string_view key) {
  SettingsWindowModel* w = windowForSection(section);
  if (!w) return nullptr;
  auto index = w->indexOf(key);
  // A known section without the key gives null, just as an unknown section does.
  return index ? &w->setting(*index) : nullptr;
}

}  // namespace orv
