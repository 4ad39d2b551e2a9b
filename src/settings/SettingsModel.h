#pragma once
// The settings windows without their widgets: slider positions, the block
// values the chains read, the entry fields' texts, the stored values and the
// change events. The Qt windows bind their controls to these models; the
// headless program uses them as they are.
//
// Threads: everything here runs on the user-interface thread except the
// block values, which the streaming thread reads through the var points at
// any moment. Each is one atomic number, so a reader sees the old or the new
// value, never a mixture.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Link.h"
#include "base/ViewRevision.h"
#include "settings/EntryField.h"
#include "settings/IniFile.h"
#include "settings/SettingsTable.h"

namespace orv {

class SettingModel {
 public:
  SettingModel() = default;
  SettingModel(const SettingModel&) = delete;
  SettingModel& operator=(const SettingModel&) = delete;

  // Puts the setting in its state before the first load.
  void reset(const SettingSpec& spec);

  const SettingSpec& spec() const { return *spec_; }
  // Slider position p; for a switch 1 when on, 0 when off.
  std::int32_t position() const { return position_; }
  bool switchOn() const { return position_ == 1; }
  // The block value B(p), as the chains read it.
  TData blockValue() const;
  // The var point that offers the block value.
  EventLink var() const;
  // What the entry field shows (empty for a switch).
  const std::string& shownText() const { return field_.text(); }
  const EntryField& field() const { return field_; }
  // The value the next save writes.
  const StoredValue& stored() const { return stored_; }

 private:
  friend class SettingsWindowModel;
  void publishBlockValue(std::int32_t p);

  const SettingSpec* spec_ = nullptr;
  std::int32_t position_ = 0;
  std::atomic<std::int32_t> blockInteger_{0};
  std::atomic<double> blockReal_{0.0};
  EntryField field_;
  StoredValue stored_;
};

// One settings window's model: its section's settings in key order (each
// offers its block value through var()) and the window's change events (see
// kChanged, kRxFiltersChanged, kTxFiltersChanged). Events carry the number
// the entry field took, as an Integer or Real by the field's type.
//
// View: `revision()` moves whenever a position, a field's text or a switch
// of this window changes, by a load or by the user (see ViewRevision); the
// window then reads every setting again.
class SettingsWindowModel {
 public:
  static constexpr std::size_t kMaxSettings = 6;

  explicit SettingsWindowModel(SettingsOwner owner);
  SettingsWindowModel(const SettingsWindowModel&) = delete;
  SettingsWindowModel& operator=(const SettingsWindowModel&) = delete;

  const WindowSpec& spec() const { return *spec_; }
  std::string_view name() const { return spec_->name; }
  std::string_view section() const { return spec_->section; }
  std::size_t size() const { return spec_->count; }
  SettingModel& setting(std::size_t index) { return settings_[index]; }
  const SettingModel& setting(std::size_t index) const { return settings_[index]; }
  // Key lookup without regard to case, as in the file.
  std::optional<std::size_t> indexOf(std::string_view key) const;

  EventLink var(std::size_t index) const { return settings_[index].var(); }
  std::uint64_t revision() const { return revision_.value(); }
  EventLink& event(std::size_t index) { return events_[index]; }

  // Reads every key of the section, then applies them in the window's
  // order: a slider moves to the clamped load position exactly as if the
  // user had moved it, a switch goes on for a stored 1 and off otherwise.
  void loadSettings(const IniFile& file);
  // Writes every key of the section, in key order, from its stored value.
  void saveSettings(IniFile& file) const;

  // The slider moved (or the window set it): the position is clamped, then
  // the block value, the shown number, the stored value and the change
  // event follow in that order. Not for a switch.
  void setPosition(std::size_t index, std::int32_t position);
  // The user left `text` in the entry field (the entry-field rule decides
  // what it shows: see EntryField). A number the field reports takes effect
  // at once, as the next load would take it: the slider moves to its
  // (clamped) position and the block value follows; then the stored value
  // and the change event, as for a slider move, except that a stored value
  // that follows the field keeps the number as typed. The field keeps the
  // typed text until it is left. Display-only fields refuse typing.
  EntryVerdict typeEntry(std::size_t index, std::string_view text);
  // The user left the entry field: it shows the value in effect (what the
  // slider's position shows), and a stored value that follows the field
  // takes that number. Nothing is raised: what is in effect did not change.
  void leaveEntry(std::size_t index);
  // The switch of a switch setting; setting the state it already has does
  // nothing, any change raises the switch's event (if it has one) with the
  // new state, then makes the block value and the stored value 1 or 0.
  void setSwitch(std::size_t index, bool on);
  void toggleSwitch(std::size_t index);

 private:
  // The entry field came to show a valid number: the binding decides where
  // it goes. `fromSlider` marks the position-change path, where a
  // position-stored setting stores its position.
  void entryNumber(SettingModel& s, TData number, bool fromSlider);

  const WindowSpec* spec_;
  std::array<SettingModel, kMaxSettings> settings_;
  std::array<EventLink, 2> events_{};
  ViewRevision revision_;
};

}  // namespace orv
