#include "settings/SettingsModel.h"

namespace orv {

namespace {

StoredValue storedFrom(const TData& number) {
  return number.kind == DataKind::Integer ? StoredValue::ofInteger(number.integer)
                                          : StoredValue::ofReal(number.real);
}

}  // namespace

// ---------------------------------------------------------------------------

void SettingModel::reset(const SettingSpec& spec) {
  spec_ = &spec;
  position_ = spec.beforeLoad;
  publishBlockValue(position_);
  field_ = EntryField(spec.field, spec.initialText);
  stored_ = spec.kind == NumberKind::Integer ? StoredValue::ofInteger(0) : StoredValue::ofReal(0.0);
}

void SettingModel::publishBlockValue(std::int32_t p) {
  TData b = orv::blockValue(*spec_, p);
  if (blockKind(spec_->block) == NumberKind::Integer) {
    blockInteger_.store(b.integer, std::memory_order_relaxed);
  } else {
    blockReal_.store(b.real, std::memory_order_relaxed);
  }
}

TData SettingModel::blockValue() const {
  return blockKind(spec_->block) == NumberKind::Integer
             ? TData::ofInt(blockInteger_.load(std::memory_order_relaxed))
             : TData::ofReal(blockReal_.load(std::memory_order_relaxed));
}

EventLink SettingModel::var() const {
  return blockKind(spec_->block) == NumberKind::Integer ? EventLink::toValue(blockInteger_)
                                                        : EventLink::toValue(blockReal_);
}

// ---------------------------------------------------------------------------

SettingsWindowModel::SettingsWindowModel(SettingsOwner owner) : spec_(&windowSpec(owner)) {
  for (std::size_t i = 0; i < spec_->count; ++i) settings_[i].reset(settingSpec(*spec_, i));
}

std::optional<std::size_t> SettingsWindowModel::indexOf(std::string_view key) const {
  for (std::size_t i = 0; i < size(); ++i) {
    if (sameName(settings_[i].spec().key, key)) return i;
  }
  return std::nullopt;
}

void SettingsWindowModel::loadSettings(const IniFile& file) {
  // All keys are read before any is applied, so the change events of the
  // apply step never see a half-read section. A key the file does not hold
  // takes the table's Missing position (for the older keys the same as
  // loading 0).
  std::array<bool, kMaxSettings> absent{};
  for (std::size_t i = 0; i < size(); ++i) {
    SettingModel& s = settings_[i];
    const SettingSpec& spec = s.spec();
    absent[i] = !file.read(spec.section, spec.key).has_value();
    s.stored_ = spec.kind == NumberKind::Integer
                    ? StoredValue::ofInteger(file.readInteger(spec.section, spec.key))
                    : StoredValue::ofReal(file.readReal(spec.section, spec.key));
  }
  for (std::size_t n = 0; n < size(); ++n) {
    const std::size_t i = spec_->applyOrder[n];
    SettingModel& s = settings_[i];
    const std::int32_t p = absent[i] ? s.spec().missing : loadPosition(s.spec(), s.stored_);
    if (s.spec().binding == Binding::Switch) {
      setSwitch(i, p == 1);
    } else {
      setPosition(i, p);
    }
  }
}

void SettingsWindowModel::saveSettings(IniFile& file) const {
  for (std::size_t i = 0; i < size(); ++i) {
    const SettingModel& s = settings_[i];
    file.write(s.spec().section, s.spec().key, s.stored_.text());
  }
}

void SettingsWindowModel::setPosition(std::size_t index, std::int32_t position) {
  SettingModel& s = settings_[index];
  if (s.spec().binding == Binding::Switch) return;
  const std::int32_t p = clampPosition(s.spec(), position);
  s.position_ = p;
  s.publishBlockValue(p);  // 1. the block value is in place first
  // 2. the entry field shows D(p); 3. and 4. follow even when the text
  // stays the same: a set position always completes its change.
  const EntryChange shown = s.field_.show(shownText(s.spec(), p));
  revision_.bump();
  if (shown.verdict == EntryVerdict::Valid) entryNumber(s, shown.number, true);
}

EntryVerdict SettingsWindowModel::typeEntry(std::size_t index, std::string_view text) {
  SettingModel& s = settings_[index];
  if (s.spec().binding == Binding::Switch || displayOnly(s.spec())) return EntryVerdict::Refused;
  const EntryChange typed = s.field_.edit(text);
  if (typed.changed) revision_.bump();
  if (typed.reports()) {
    // The block value is in place before the change event, which makes a
    // chain read it again.
    s.position_ = positionForShown(s.spec(), typed.number);
    s.publishBlockValue(s.position_);
    revision_.bump();
    entryNumber(s, typed.number, s.spec().binding == Binding::PositionStored);
  }
  return typed.verdict;
}

void SettingsWindowModel::leaveEntry(std::size_t index) {
  SettingModel& s = settings_[index];
  if (s.spec().binding == Binding::Switch) return;
  const EntryChange shown = s.field_.show(shownText(s.spec(), s.position_));
  if (!shown.changed) return;
  revision_.bump();
  if (shown.verdict == EntryVerdict::Valid && s.spec().binding == Binding::EntryStored)
    s.stored_ = storedFrom(shown.number);
}

void SettingsWindowModel::entryNumber(SettingModel& s, TData number, bool fromSlider) {
  const SettingSpec& spec = s.spec();
  if (spec.binding == Binding::EntryStored) {
    s.stored_ = storedFrom(number);
  } else if (fromSlider) {
    s.stored_ = StoredValue::ofInteger(s.position_);
  }
  if (spec.event >= 0) fire(events_[static_cast<std::size_t>(spec.event)], number);
}

void SettingsWindowModel::setSwitch(std::size_t index, bool on) {
  SettingModel& s = settings_[index];
  if (s.spec().binding != Binding::Switch || s.switchOn() == on) return;
  // A switch's event comes before its block value changes: what a chain
  // builds for the new state is in place before the streaming thread reads
  // the state.
  if (s.spec().event >= 0) fire(events_[static_cast<std::size_t>(s.spec().event)], TData::ofInt(on ? 1 : 0));
  s.position_ = on ? 1 : 0;
  s.publishBlockValue(s.position_);
  s.stored_ = StoredValue::ofInteger(s.position_);
  revision_.bump();
}

void SettingsWindowModel::toggleSwitch(std::size_t index) { setSwitch(index, !settings_[index].switchOn()); }

}  // namespace orv
