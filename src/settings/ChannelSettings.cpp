#include "settings/ChannelSettings.h"

#include "settings/SettingsTable.h"

namespace orv {

namespace {
const WindowSpec& section() { return windowSpec(SettingsOwner::ChannelSettings); }
}  // namespace

void ChannelSettings::load(const IniFile& file) {
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    stored_[i] = file.readInteger(section().section, settingSpec(section(), i).key);
  }
  // An event switches on its own switch, whose change stores 1 into the
  // same key again; the keys after it keep their loaded numbers.
  const std::array<const EventLink*, 3> events{&swapInputOn, &swapOutputOn, &dspOn};
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    if (stored_[i] == 1) fire(*events[i]);
  }
}

void ChannelSettings::save(IniFile& file) const {
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    file.writeInteger(section().section, settingSpec(section(), i).key, stored_[i]);
  }
}

}  // namespace orv
