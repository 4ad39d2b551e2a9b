/*
 * Holds one SettingsWindowModel per window plus a separate channel part, and routes setting keys,
 * loads and saves to them. stored() sends channel keys to the channel by their index within the
 * window and every other key to its window model. Both load and save visit the windows in
 * kLoadOrder, then call fire(between), and only then handle the channel.
 */
#include "settings/Settings.h"

#include "settings/IniFile.h"

namespace orv {

Settings::Settings()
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

StoredValue Settings::stored(SettingKey key) const {
  if (ownerOf(key) == SettingsOwner::ChannelSettings) {
    // A channel value comes back as an integer stored value.
    return StoredValue::ofInteger(channel.stored(indexInWindow(key)));
  }
  return (*this)[key].stored();
}

std::optional<SettingKey> Settings::find(std::string_view section, std::string_view key) {
  // The position of a spec in kSettings is its SettingKey, and both names match without regard to
  // ASCII case.
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    if (sameName(kSettings[i].section, section) && sameName(kSettings[i].key, key)) {
      return static_cast<SettingKey>(i);
    }
  }
  return std::nullopt;
}

void Settings::load(const IniFile& file, const EventLink& between) {
  for (SettingsOwner owner : kLoadOrder) window(owner).loadSettings(file);
  // The between link fires only after every window has been visited and before the channel, in
  // both load and save.
  fire(between);
  channel.load(file);
}

void Settings::save(IniFile& file, const EventLink& between) const {
  for (SettingsOwner owner : kLoadOrder) window(owner).saveSettings(file);
  fire(between);
  channel.save(file);
}

}  // namespace orv
