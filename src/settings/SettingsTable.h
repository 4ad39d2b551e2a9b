#pragma once
// Every named setting of the program in one table: where it lives in the
// file, what kind of number it is, how its slider maps to the value the
// processing chains read and to the number its entry field shows, and what
// loading a stored value (or no value at all) does. The window models, load,
// save and the command line are all driven from this table.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/TData.h"
#include "settings/EntryRules.h"

namespace orv {

// Owners of a section: the twelve settings windows in creation order (also
// the order of the main window's menu), then the main window's switch store.
enum class SettingsOwner : std::uint8_t {
  InOutWindow,
  NotchWindow,
  FiltersWindow,
  NoiseReductionWindow,
  NoiseBlankerWindow,
  CompressorWindow,
  EqualiserWindow,
  TwoToneWindow,
  AgcWindow,
  NoiseGateWindow,
  LimiterWindow,
  LevelsWindow,
  ChannelSettings,
};
inline constexpr std::size_t kSettingsWindowCount = 12;

enum class Binding : std::uint8_t {
  EntryStored,     // the stored value follows the entry field (slider moves and typed numbers)
  PositionStored,  // the stored value is the slider position; the field only displays
  Switch,          // the stored value is the loaded number until the switch is operated
};

// Block value B(p): what the chains read through the window's var point.
enum class BlockRule : std::uint8_t {
  Position,          // p (integer)
  PositionReal,      // p as a real
  Tenth,             // p / 10
  Hundredth,         // p / 100
  Thousandth,        // p / 1000
  TwentiethSeconds,  // p * 0.05 (seconds)
  EqualiserGain,     // 10^((20 - p) / 20), computed as exp(((20 - p) / 20) * ln 10)
  ThirtyTwoFold,     // 32 * p (integer, sample units)
  LimiterFraction,   // (32 * p) / 160000: integer product, real quotient
  SwitchState,       // 1 on, 0 off (integer)
};

// Shown number D(p): what the entry field displays after a slider move.
enum class ShownRule : std::uint8_t {
  BlockValue,   // the block value itself
  Position,     // p
  BandLevel,    // 20 - p, the band level in whole decibels
  AgcFraction,  // round(p / 327) / 100, ties to even: fraction of full scale, two decimals
  Thousandth,   // p / 1000
  Lamp,         // a switch: no field, the lamp shows the state
};

// Load rule: the slider position for a stored value v (a real product is
// rounded to the nearest integer, ties to even), clamped into the range
// afterwards. A switch goes on for v = 1 and off otherwise.
enum class LoadRule : std::uint8_t { Identity, Hundredfold, Thousandfold, TwentyMinus, OnWhenOne };

struct SettingSpec {
  SettingsOwner owner;
  std::string_view section;
  std::string_view key;
  NumberKind kind;  // how the stored value is read from the file
  Binding binding;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t tick;  // tick mark spacing of the slider
  bool vertical;      // vertical slider, position 0 at the top
  std::int32_t beforeLoad;
  BlockRule block;
  ShownRule shown;
  NumberKind field;  // number type of the entry field
  LoadRule load;
  std::int32_t missing;          // the position a missing key (or file) gives; for a switch 0 = off
  std::int8_t event;             // the window's event point this setting raises, -1 for none
  std::string_view initialText;  // entry field text before the first load
};

namespace settings_table {

using enum SettingsOwner;
using enum NumberKind;
using enum Binding;
using BR = BlockRule;
using SR = ShownRule;
using LR = LoadRule;

inline constexpr std::string_view kMicVol = "MIC VOL";

// Sections in the order a new file holds them (the save order), keys in
// key-list order.
// clang-format off
inline constexpr std::array<SettingSpec, 46> kSettings{{
    // owner, section, key, kind, binding, min, max, tick, vertical, before load, B(p), D(p), field, load, missing, event, initial text
    {InOutWindow, "IN_OUT", "RXin", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},
    {InOutWindow, "IN_OUT", "RXout", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},
    {InOutWindow, "IN_OUT", "TXin", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},
    {InOutWindow, "IN_OUT", "TXout", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},

    {FiltersWindow, "FILTERS", "CWmin", Integer, EntryStored, 50, 2000, 200, false, 50, BR::Position, SR::Position, Integer, LR::Identity, 50, 0, kMicVol},
    {FiltersWindow, "FILTERS", "CWmax", Real, EntryStored, 50, 2000, 200, false, 50, BR::Position, SR::Position, Integer, LR::Identity, 50, 0, kMicVol},
    {FiltersWindow, "FILTERS", "SSBmin", Integer, EntryStored, 50, 2000, 200, false, 50, BR::Position, SR::Position, Integer, LR::Identity, 50, 0, kMicVol},
    {FiltersWindow, "FILTERS", "SSBmax", Integer, EntryStored, 100, 5000, 500, false, 2000, BR::Position, SR::Position, Integer, LR::Identity, 100, 0, kMicVol},
    {FiltersWindow, "FILTERS", "TXmin", Integer, EntryStored, 50, 1000, 100, false, 100, BR::Position, SR::Position, Integer, LR::Identity, 50, 1, kMicVol},
    {FiltersWindow, "FILTERS", "TXmax", Integer, EntryStored, 500, 5000, 500, false, 3000, BR::Position, SR::Position, Integer, LR::Identity, 500, 1, kMicVol},

    {NotchWindow, "NOTCH", "Order", Integer, EntryStored, 1, 50, 5, false, 10, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},
    {NotchWindow, "NOTCH", "Mu", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},
    {NotchWindow, "NOTCH", "Delay", Integer, EntryStored, 1, 20, 2, false, 1, BR::Position, SR::Position, Integer, LR::Identity, 1, 0, kMicVol},

    {NoiseReductionWindow, "NR", "Order", Integer, EntryStored, 1, 50, 5, false, 10, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},
    {NoiseReductionWindow, "NR", "Mu", Real, EntryStored, 5, 100, 10, false, 50, BR::Hundredth, SR::BlockValue, Real, LR::Hundredfold, 5, -1, kMicVol},
    {NoiseReductionWindow, "NR", "Delay", Integer, EntryStored, 1, 20, 2, false, 1, BR::Position, SR::Position, Integer, LR::Identity, 1, 0, kMicVol},
    // The noise reduction's mode (off = the adaptive predictor, on = spectral) and the spectral mode's
    // most reduction in dB; a file without them loads the predictor and 20 dB.
    {NoiseReductionWindow, "NR", "Mode", Integer, Switch, 0, 1, 1, false, 0, BR::SwitchState, SR::Lamp, Integer, LR::OnWhenOne, 0, 1, ""},
    {NoiseReductionWindow, "NR", "Reduction", Integer, EntryStored, 6, 30, 2, false, 20, BR::Position, SR::Position, Integer, LR::Identity, 20, -1, "20"},

    {NoiseBlankerWindow, "NB", "NBLevel", Integer, EntryStored, 2, 100, 10, false, 10, BR::Position, SR::Position, Integer, LR::Identity, 2, -1, kMicVol},

    {TwoToneWindow, "2TONE", "Tone1", Integer, EntryStored, 100, 5000, 500, false, 800, BR::Position, SR::Position, Integer, LR::Identity, 100, 0, kMicVol},
    {TwoToneWindow, "2TONE", "Tone2", Integer, EntryStored, 100, 5000, 500, false, 1200, BR::Position, SR::Position, Integer, LR::Identity, 100, 0, kMicVol},
    {TwoToneWindow, "2TONE", "Ampl", Real, EntryStored, 5, 100, 10, false, 50, BR::Thousandth, SR::BlockValue, Real, LR::Thousandfold, 5, 0, kMicVol},

    {CompressorWindow, "Compressor", "Tresh", Integer, PositionStored, 0, 100, 10, false, 50, BR::PositionReal, SR::BlockValue, Real, LR::Identity, 0, 0, "50"},
    {CompressorWindow, "Compressor", "Slope", Integer, PositionStored, 0, 100, 1, false, 50, BR::PositionReal, SR::BlockValue, Real, LR::Identity, 0, 0, "50"},
    {CompressorWindow, "Compressor", "Attach", Integer, PositionStored, 1, 1000, 10, false, 1, BR::Tenth, SR::BlockValue, Real, LR::Identity, 1, 0, "0.1"},
    {CompressorWindow, "Compressor", "Release", Integer, PositionStored, 50, 3000, 100, false, 300, BR::PositionReal, SR::BlockValue, Real, LR::Identity, 50, 0, "300"},
    {CompressorWindow, "Compressor", "Gain", Integer, PositionStored, 2, 50, 1, false, 10, BR::Tenth, SR::BlockValue, Real, LR::Identity, 2, 0, "1"},

    {EqualiserWindow, "Equaliser", "k1", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},
    {EqualiserWindow, "Equaliser", "k2", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},
    {EqualiserWindow, "Equaliser", "k3", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},
    {EqualiserWindow, "Equaliser", "k4", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},
    {EqualiserWindow, "Equaliser", "k5", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},
    {EqualiserWindow, "Equaliser", "k6", Integer, EntryStored, 0, 40, 5, true, 20, BR::EqualiserGain, SR::BandLevel, Integer, LR::TwentyMinus, 20, 0, "0"},

    {AgcWindow, "AGC", "AGCTime", Integer, PositionStored, 1, 40, 4, false, 20, BR::TwentiethSeconds, SR::BlockValue, Real, LR::Identity, 1, -1, kMicVol},
    {AgcWindow, "AGC", "AGCLevel", Integer, PositionStored, 10, 32767, 3200, false, 20000, BR::Position, SR::AgcFraction, Real, LR::Identity, 10, -1, kMicVol},

    {NoiseGateWindow, "NG", "NGLevel", Integer, PositionStored, 1, 1000, 100, false, 10, BR::ThirtyTwoFold, SR::Thousandth, Real, LR::Identity, 1, -1, kMicVol},

    {LimiterWindow, "CLIP", "CLLevel", Integer, PositionStored, 1, 1000, 100, false, 10, BR::LimiterFraction, SR::BlockValue, Real, LR::Identity, 1, -1, kMicVol},
    {LimiterWindow, "CLIP", "CLGain", Integer, PositionStored, 1, 20, 2, false, 4, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},
    {LimiterWindow, "CLIP", "PhLimON", Integer, Switch, 0, 1, 1, false, 0, BR::SwitchState, SR::Lamp, Integer, LR::OnWhenOne, 0, -1, ""},
    {LimiterWindow, "CLIP", "PhLim", Integer, PositionStored, 1, 1000, 100, false, 10, BR::LimiterFraction, SR::BlockValue, Real, LR::Identity, 1, -1, kMicVol},
    {LimiterWindow, "CLIP", "PhLimGain", Integer, PositionStored, 1, 20, 2, false, 4, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},

    {LevelsWindow, "DSP", "RXLevel", Integer, EntryStored, 1, 1000, 100, false, 100, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},
    {LevelsWindow, "DSP", "TXLevel", Integer, EntryStored, 1, 1000, 100, false, 100, BR::Position, SR::Position, Integer, LR::Identity, 1, -1, kMicVol},

    {ChannelSettings, "L_R", "L_Rin", Integer, Switch, 0, 1, 1, false, 0, BR::SwitchState, SR::Lamp, Integer, LR::OnWhenOne, 0, -1, ""},
    {ChannelSettings, "L_R", "L_Rout", Integer, Switch, 0, 1, 1, false, 0, BR::SwitchState, SR::Lamp, Integer, LR::OnWhenOne, 0, -1, ""},
    {ChannelSettings, "L_R", "DSP", Integer, Switch, 0, 1, 1, false, 0, BR::SwitchState, SR::Lamp, Integer, LR::OnWhenOne, 0, -1, ""},
}};
// clang-format on

}  // namespace settings_table

using settings_table::kSettings;

// One settings window (or the switch store): its name, its section, its
// rows of the table and the order in which a load applies them.
struct WindowSpec {
  SettingsOwner owner;
  std::string_view name;
  std::string_view section;
  std::uint8_t first;  // index of its first row in kSettings
  std::uint8_t count;
  std::array<std::uint8_t, 6> applyOrder;  // key indexes, first `count` used
};

// The windows in creation order (index = SettingsOwner), then ChannelSettings.
// clang-format off
inline constexpr std::array<WindowSpec, 13> kWindowSpecs{{
    {SettingsOwner::InOutWindow, "InOutWindow", "IN_OUT", 0, 4, {0, 1, 2, 3}},
    {SettingsOwner::NotchWindow, "NotchWindow", "NOTCH", 10, 3, {0, 1, 2}},
    {SettingsOwner::FiltersWindow, "FiltersWindow", "FILTERS", 4, 6, {0, 1, 2, 3, 4, 5}},
    {SettingsOwner::NoiseReductionWindow, "NoiseReductionWindow", "NR", 13, 5, {0, 1, 2, 3, 4}},
    {SettingsOwner::NoiseBlankerWindow, "NoiseBlankerWindow", "NB", 18, 1, {0}},
    {SettingsOwner::CompressorWindow, "CompressorWindow", "Compressor", 22, 5, {0, 1, 2, 3, 4}},
    {SettingsOwner::EqualiserWindow, "EqualiserWindow", "Equaliser", 27, 6, {0, 1, 2, 3, 4, 5}},
    // The two-tone window applies the amplitude between the two tones.
    {SettingsOwner::TwoToneWindow, "TwoToneWindow", "2TONE", 19, 3, {0, 2, 1}},
    {SettingsOwner::AgcWindow, "AgcWindow", "AGC", 33, 2, {0, 1}},
    {SettingsOwner::NoiseGateWindow, "NoiseGateWindow", "NG", 35, 1, {0}},
    {SettingsOwner::LimiterWindow, "LimiterWindow", "CLIP", 36, 5, {0, 1, 2, 3, 4}},
    {SettingsOwner::LevelsWindow, "LevelsWindow", "DSP", 41, 2, {0, 1}},
    {SettingsOwner::ChannelSettings, "ChannelSettings", "L_R", 43, 3, {0, 1, 2}},
}};
// clang-format on

// The order of the loads at start-up and the saves at exit; ChannelSettings
// follows both times. It is also the section order of a new file.
inline constexpr std::array<SettingsOwner, kSettingsWindowCount> kLoadOrder{
    SettingsOwner::InOutWindow,          SettingsOwner::FiltersWindow,      SettingsOwner::NotchWindow,
    SettingsOwner::NoiseReductionWindow, SettingsOwner::NoiseBlankerWindow, SettingsOwner::TwoToneWindow,
    SettingsOwner::CompressorWindow,     SettingsOwner::EqualiserWindow,    SettingsOwner::AgcWindow,
    SettingsOwner::NoiseGateWindow,      SettingsOwner::LimiterWindow,      SettingsOwner::LevelsWindow,
};

// Event point indexes of the windows that raise events.
inline constexpr std::size_t kRxFiltersChanged = 0;  // FiltersWindow, receive filter edges
inline constexpr std::size_t kTxFiltersChanged = 1;  // FiltersWindow, transmit filter edges
inline constexpr std::size_t kChanged = 0;           // CompressorWindow, EqualiserWindow, TwoToneWindow
// NotchWindow, NoiseReductionWindow: the delay was set, the predictor re-latches.
inline constexpr std::size_t kDelayChanged = 0;
// NoiseReductionWindow: the mode switch is about to change (carries the new
// state); the chain readies the spectral mode before it can be read.
inline constexpr std::size_t kModeChanged = 1;

constexpr const WindowSpec& windowSpec(SettingsOwner owner) {
  return kWindowSpecs[static_cast<std::size_t>(owner)];
}
constexpr const SettingSpec& settingSpec(const WindowSpec& window, std::size_t index) {
  return kSettings[window.first + index];
}

// Every setting by name, in the table's order: kSettings[key]. The "Order",
// "Mu" and "Delay" of "NOTCH" and of "NR" are separate settings.
// clang-format off
enum class SettingKey : std::uint8_t {
  RXin, RXout, TXin, TXout,
  CWmin, CWmax, SSBmin, SSBmax, TXmin, TXmax,
  NotchOrder, NotchMu, NotchDelay,
  NrOrder, NrMu, NrDelay, NrMode, NrReduction,
  NBLevel,
  Tone1, Tone2, Ampl,
  Threshold, Slope, Attack, Release, Gain,  // stored as "Tresh" and "Attach"
  k1, k2, k3, k4, k5, k6,
  AGCTime, AGCLevel,
  NGLevel,
  CLLevel, CLGain, PhLimON, PhLim, PhLimGain,
  RXLevel, TXLevel,
  L_Rin, L_Rout, DSP,
};
// clang-format on
inline constexpr std::size_t kSettingKeyCount = static_cast<std::size_t>(SettingKey::DSP) + 1;
static_assert(kSettingKeyCount == kSettings.size());

constexpr const SettingSpec& settingSpec(SettingKey key) { return kSettings[static_cast<std::size_t>(key)]; }
constexpr SettingsOwner ownerOf(SettingKey key) { return settingSpec(key).owner; }
// The setting's index within its window (its var point V<index>).
constexpr std::size_t indexInWindow(SettingKey key) {
  return static_cast<std::size_t>(key) - windowSpec(ownerOf(key)).first;
}
// The key of a window's setting.
constexpr SettingKey settingKey(SettingsOwner owner, std::size_t index) {
  return static_cast<SettingKey>(windowSpec(owner).first + index);
}

// A stored value: the number a key holds between load and save. Its kind
// follows what was last assigned (an integer entry field makes a real key
// an integer), and decides how it is written.
struct StoredValue {
  NumberKind kind = NumberKind::Integer;
  std::int32_t integer = 0;
  double real = 0.0;

  static StoredValue ofInteger(std::int32_t v) { return {NumberKind::Integer, v, 0.0}; }
  static StoredValue ofReal(double v) { return {NumberKind::Real, 0, v}; }
  double toReal() const { return kind == NumberKind::Integer ? static_cast<double>(integer) : real; }
  TData toTData() const { return kind == NumberKind::Integer ? TData::ofInt(integer) : TData::ofReal(real); }
  std::string text() const;
  bool operator==(const StoredValue&) const = default;
};

// The formulas of the table, apart from any window state.
NumberKind blockKind(BlockRule rule);
TData blockValue(const SettingSpec& spec, std::int32_t position);
std::string shownText(const SettingSpec& spec, std::int32_t position);
std::int32_t clampPosition(const SettingSpec& spec, std::int64_t position);
// The clamped slider position for a stored value; for a switch 1 (on) or 0.
std::int32_t loadPosition(const SettingSpec& spec, const StoredValue& value);
// The same before the clamp: whether a value lies within the slider's range.
std::int64_t unclampedLoadPosition(const SettingSpec& spec, const StoredValue& value);
// The clamped slider position whose entry field would show `number`: a
// typed number puts the slider there (the inverse of shownText, rounded to
// the nearest position, ties to even). For a field whose stored value
// follows it, this is the position the next load gives the stored number.
std::int32_t positionForShown(const SettingSpec& spec, const TData& number);
// A field that only shows its slider's value and takes no typing.
constexpr bool displayOnly(const SettingSpec& spec) {
  return spec.binding == Binding::PositionStored && spec.event < 0;
}

}  // namespace orv
