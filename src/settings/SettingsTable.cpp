/*
 * Turns a slider position into the block value the chains read and the text the entry field shows,
 * and turns a stored file value or a typed number back into a clamped position, each by the rule
 * its table row names. Compile-time checks stop the build when a window's rows, ranges or Missing
 * column disagree, or when a section's first or last key no longer has its name.
 */
#include "settings/SettingsTable.h"

#include <algorithm>
#include <cmath>

#include "settings/NumberText.h"

namespace orv {

namespace {

// The table checks itself: every window's rows are its own and in one
// section, every before-load position lies in the range, and the Missing
// column is what the load rule makes of a missing key (0) — except for the
// keys that came later and have a default of their own, which a file from
// before them does not hold.
constexpr bool tableIsConsistent() {
  // The sum of the windows' counts must equal the table's size; with the per-row owner check this
  // leaves no row outside a window and none shared by two.
  std::size_t covered = 0;
  for (std::size_t w = 0; w < kWindowSpecs.size(); ++w) {
    const WindowSpec& window = kWindowSpecs[w];
    // A window's entry must sit at its owner's number.
    if (static_cast<std::size_t>(window.owner) != w) return false;
    covered += window.count;
    for (std::size_t i = 0; i < window.count; ++i) {
      const SettingSpec& s = kSettings[window.first + i];
      if (s.owner != window.owner || s.section != window.section) return false;
      // Each applyOrder entry must be a row of this window, so loadSettings never indexes past the
      // window's count.
      if (window.applyOrder[i] >= window.count) return false;
    }
  }
  if (covered != kSettings.size()) return false;
  for (const SettingSpec& s : kSettings) {
    if (s.beforeLoad < s.minimum || s.beforeLoad > s.maximum) return false;
    // The position a stored 0 loads as: 20 - 0 = 20 under TwentyMinus and 0 under every other
    // rule. With a range of 0 to 10, Missing must then be 10.
    std::int32_t fromZero = s.load == LoadRule::TwentyMinus ? 20 : 0;
    // NR Reduction is the only row excused from that match; its Missing need only lie in the
    // range.
    const bool ownDefault = s.section == "NR" && s.key == "Reduction";
    if (s.missing < s.minimum || s.missing > s.maximum) return false;
    if (!ownDefault && std::clamp(fromZero, s.minimum, s.maximum) != s.missing) return false;
  }
  return true;
}
static_assert(tableIsConsistent());

// The names line up with the table: the first and last key of every section.
constexpr bool is(SettingKey key, std::string_view section, std::string_view name) {
  return settingSpec(key).section == section && settingSpec(key).key == name;
}
static_assert(is(SettingKey::RXin, "IN_OUT", "RXin") && is(SettingKey::TXout, "IN_OUT", "TXout"));
static_assert(is(SettingKey::CWmin, "FILTERS", "CWmin") && is(SettingKey::TXmax, "FILTERS", "TXmax"));
static_assert(is(SettingKey::NotchOrder, "NOTCH", "Order") && is(SettingKey::NotchDelay, "NOTCH", "Delay"));
static_assert(is(SettingKey::NrOrder, "NR", "Order") && is(SettingKey::NrReduction, "NR", "Reduction"));
static_assert(is(SettingKey::NBLevel, "NB", "NBLevel"));
static_assert(is(SettingKey::Tone1, "2TONE", "Tone1") && is(SettingKey::Ampl, "2TONE", "Ampl"));
static_assert(is(SettingKey::Threshold, "Compressor", "Tresh") && is(SettingKey::Gain, "Compressor", "Gain"));
static_assert(is(SettingKey::k1, "Equaliser", "k1") && is(SettingKey::k6, "Equaliser", "k6"));
static_assert(is(SettingKey::AGCTime, "AGC", "AGCTime") && is(SettingKey::AGCLevel, "AGC", "AGCLevel"));
static_assert(is(SettingKey::NGLevel, "NG", "NGLevel"));
static_assert(is(SettingKey::CLLevel, "CLIP", "CLLevel") && is(SettingKey::PhLimON, "CLIP", "PhLimON") &&
              is(SettingKey::PhLimGain, "CLIP", "PhLimGain"));
static_assert(is(SettingKey::RXLevel, "DSP", "RXLevel") && is(SettingKey::TXLevel, "DSP", "TXLevel"));
static_assert(is(SettingKey::L_Rin, "L_R", "L_Rin") && is(SettingKey::DSP, "L_R", "DSP"));

}  // namespace

std::string StoredValue::text() const {
  return kind == NumberKind::Integer ? formatInteger(integer) : formatReal(real);
}

// The atomic that publishBlockValue writes and the kind that var() offers both follow this split.
NumberKind blockKind(BlockRule rule) {
  switch (rule) {
    case BlockRule::Position:
    case BlockRule::ThirtyTwoFold:
    case BlockRule::SwitchState:
      return NumberKind::Integer;
    default:
      return NumberKind::Real;
  }
}

// Examples: Tenth turns 35 into 3.5, and TwentiethSeconds turns 10 into 0.5. EqualiserGain turns 0
// into 10, 20 into 1 and 40 into 0.1. ThirtyTwoFold turns 5 into 160.
TData blockValue(const SettingSpec& spec, std::int32_t p) {
  switch (spec.block) {
    case BlockRule::Position:
      return TData::ofInt(p);
    case BlockRule::PositionReal:
      return TData::ofReal(p);
    case BlockRule::Tenth:
      return TData::ofReal(p / 10.0);
    case BlockRule::Hundredth:
      return TData::ofReal(p / 100.0);
    case BlockRule::Thousandth:
      return TData::ofReal(p / 1000.0);
    case BlockRule::TwentiethSeconds:
      return TData::ofReal(p * 0.05);
    case BlockRule::EqualiserGain: {
      // A power of ten taken the way the gain element computes any power:
      // exp(exponent * ln base), with the exponent g / 20 in real division.
      const std::int32_t g = 20 - p;
      const double exponent = g / 20.0;
      return TData::ofReal(std::exp(exponent * std::log(10.0)));
    }
    case BlockRule::ThirtyTwoFold:
      return TData::ofInt(32 * p);
    case BlockRule::LimiterFraction: {
      // For example, p = 2500 gives 80000 / 160000 = 0.5.
      const std::int32_t scaled = 32 * p;  // integer first, then the real quotient
      return TData::ofReal(scaled / 160000.0);
    }
    case BlockRule::SwitchState:
      return TData::ofInt(p);
  }
  return TData::ofInt(p);
}

// The text follows the shown rule, not the block rule; for example, BandLevel shows position 5 as
// "15".
std::string shownText(const SettingSpec& spec, std::int32_t p) {
  switch (spec.shown) {
    case ShownRule::BlockValue: {
      TData b = blockValue(spec, p);
      return b.kind == DataKind::Integer ? formatInteger(b.integer) : formatReal(b.real);
    }
    case ShownRule::Position:
      return formatInteger(p);
    case ShownRule::BandLevel:
      return formatInteger(20 - p);
    case ShownRule::AgcFraction:
      // For example, p = 16350 gives 16350 / 327 = 50, then 0.5; p = 327 gives 0.01.
      return formatReal(roundHalfEven(p / 327.0) / 100.0);
    case ShownRule::Thousandth:
      return formatReal(p / 1000.0);
    case ShownRule::Lamp:
      return {};
  }
  return {};
}

// The clamp works in 64 bits, so a load result beyond 32 bits, such as 20 - (-2147483648), lands
// on the maximum before it narrows.
std::int32_t clampPosition(const SettingSpec& spec, std::int64_t position) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, spec.minimum, spec.maximum));
}

std::int64_t unclampedLoadPosition(const SettingSpec& spec, const StoredValue& v) {
  const bool integer = v.kind == NumberKind::Integer;
  switch (spec.load) {
    case LoadRule::OnWhenOne:
      // Only a value exactly 1 switches on; a stored 2 or 0.5 loads as off.
      return v.toReal() == 1.0 ? 1 : 0;
    case LoadRule::Identity:
      // A real value rounds half to even: 2.5 loads as 2 and 3.5 loads as 4.
      return integer ? v.integer : roundHalfEven(v.real);
    case LoadRule::Hundredfold:
      // For example, 0.125 gives 12.5, which rounds to 12.
      return roundHalfEven(100.0 * v.toReal());
    case LoadRule::Thousandfold:
      return roundHalfEven(1000.0 * v.toReal());
    case LoadRule::TwentyMinus:
      // In 64 bits: 20 - v must not overflow for a stored -2147483648.
      return integer ? 20 - std::int64_t{v.integer} : roundHalfEven(20.0 - v.real);
  }
  return spec.minimum;
}

std::int32_t positionForShown(const SettingSpec& spec, const TData& number) {
  if (spec.binding == Binding::EntryStored) {
    const StoredValue v = number.kind == DataKind::Integer ? StoredValue::ofInteger(number.integer)
                                                           : StoredValue::ofReal(number.real);
    return loadPosition(spec, v);
  }
  const double v = number.toReal();
  double p = v;
  switch (spec.shown) {
    case ShownRule::BlockValue:
      switch (spec.block) {
        case BlockRule::Tenth:
          p = 10.0 * v;
          break;
        case BlockRule::Hundredth:
          p = 100.0 * v;
          break;
        case BlockRule::Thousandth:
          p = 1000.0 * v;
          break;
        case BlockRule::TwentiethSeconds:
          p = 20.0 * v;
          break;
        case BlockRule::LimiterFraction:
          p = 5000.0 * v;
          break;
        case BlockRule::ThirtyTwoFold:
          p = v / 32.0;
          break;
        default:
          break;
      }
      break;
    case ShownRule::BandLevel:
      p = 20.0 - v;
      break;
    case ShownRule::AgcFraction:
      p = 32700.0 * v;
      break;
    case ShownRule::Thousandth:
      p = 1000.0 * v;
      break;
    default:
      break;
  }
  // Clamped as a real first: a typed 1e300 has no integer position.
  p = std::clamp(p, static_cast<double>(spec.minimum), static_cast<double>(spec.maximum));
  // The bounds are whole numbers, so rounding a value already clamped keeps it in range, and this
  // clamp only narrows it to 32 bits.
  return clampPosition(spec, roundHalfEven(p));
}

// The load rule's result is clamped into the setting's range; the table check expects a stored 0
// to land on the Missing position this way.
std::int32_t loadPosition(const SettingSpec& spec, const StoredValue& v) {
  return clampPosition(spec, unclampedLoadPosition(spec, v));
}

}  // namespace orv
