#pragma once
// Where everything sits in the twelve settings windows: caption, outer size,
// free texts (section titles and the equaliser's scale) with their point
// sizes, one row per slider setting (label, slider, entry field) and the
// limiter's switch row. Ranges, ticks, orientation, number types and initial
// texts are the settings table's (settings/SettingsTable.h); only what the
// windows add is here. Spellings are the ones users and stored files know.

#include <array>
#include <cstddef>
#include <span>

#include "settings/SettingsTable.h"

namespace orv::gui {

struct Box {
  int x, y, width, height;
};

// A text of its own: a section title or a scale mark.
struct TextSpec {
  const char* text;
  Box box;
  int points;
};

// One slider setting: its label, slider and entry field.
struct RowSpec {
  SettingKey key;
  const char* label;
  Box labelBox;
  Box slider;
  Box entry;
};

// A switch setting: a push button that toggles a round lamp.
struct SwitchRowSpec {
  SettingKey key;
  const char* button;
  Box buttonBox;
  Box lamp;
};

struct WindowLayout {
  SettingsOwner owner;
  const char* caption;
  int outerWidth, outerHeight;
  std::span<const TextSpec> texts;
  std::span<const RowSpec> rows;
  std::span<const SwitchRowSpec> switches;
};

// Indexed by SettingsOwner (the main window's menu order).
const std::array<WindowLayout, kSettingsWindowCount>& settingsWindowLayouts();
const WindowLayout& settingsWindowLayout(SettingsOwner owner);

}  // namespace orv::gui
