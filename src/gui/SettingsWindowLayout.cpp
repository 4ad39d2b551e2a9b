/*
 * Holds the constant layout tables of the twelve settings windows. Each window has arrays of free
 * texts, slider rows and switch rows, which kLayouts gathers as spans together with its caption
 * and outer size. The arrays are constexpr with static storage, so the spans stay valid for the
 * whole run. Position n in kLayouts must hold the entry whose owner has value n, because
 * settingsWindowLayout indexes by that value.
 */
#include "gui/SettingsWindowLayout.h"

namespace orv::gui {

namespace {

using K = SettingKey;
// These are point sizes; the settings window turns them into pixel sizes for its labels.
constexpr int kText = 8;    // the windows' font
constexpr int kTitle = 10;  // the section titles that stand out

// clang-format off
constexpr TextSpec kInOutTexts[] = {
    {"RX GAIN", {110, 5, 57, 20}, kTitle},
    {"TX GAIN", {110, 95, 56, 20}, kTitle},
};
// Each box is x, y, width and height in client pixels. In the RXin row the label spans x 10..47,
// the slider 55..235 and the entry 240..295, so the three sit side by side.
constexpr RowSpec kInOutRows[] = {
    {K::RXin, "INPUT", {10, 35, 37, 17}, {55, 30, 180, 30}, {240, 30, 55, 20}},
    {K::RXout, "OUTPUT", {5, 65, 49, 17}, {55, 60, 180, 30}, {240, 60, 55, 20}},
    {K::TXin, "INPUT", {10, 125, 37, 17}, {55, 120, 180, 30}, {240, 120, 55, 20}},
    {K::TXout, "OUTPUT", {5, 160, 49, 17}, {55, 155, 180, 30}, {240, 155, 55, 20}},
};

constexpr RowSpec kNotchRows[] = {
    {K::NotchOrder, "ORDER", {10, 10, 43, 17}, {55, 5, 180, 30}, {240, 5, 55, 20}},
    {K::NotchMu, "MU", {10, 40, 21, 17}, {55, 35, 180, 30}, {240, 35, 55, 20}},
    {K::NotchDelay, "DELAY", {10, 70, 39, 17}, {55, 65, 180, 30}, {240, 65, 55, 20}},
};
// The reduction row sits at y 130, leaving the band from y 97 to 125 for the spectral switch row
// below DELAY.
constexpr RowSpec kNoiseReductionRows[] = {
    {K::NrOrder, "ORDER", {10, 10, 43, 17}, {55, 5, 180, 30}, {240, 5, 55, 20}},
    {K::NrMu, "MU", {10, 40, 21, 17}, {55, 35, 180, 30}, {240, 35, 55, 20}},
    {K::NrDelay, "DELAY", {10, 70, 39, 17}, {55, 65, 180, 30}, {240, 65, 55, 20}},
    {K::NrReduction, "RED. dB", {10, 135, 45, 17}, {55, 130, 180, 30}, {240, 130, 55, 20}},
};
// Below the predictor's rows: the spectral mode's switch and its reduction.
constexpr SwitchRowSpec kNoiseReductionSwitches[] = {
    {K::NrMode, "SPECTRAL", {55, 100, 70, 20}, {130, 97, 25, 25}},
};

// The titles at y 5 and y 160 head the receive rows (y 30..125) and the transmit rows (y 185 and
// 220).
constexpr TextSpec kFiltersTexts[] = {
    {"RX FREQ (Hz)", {110, 5, 89, 20}, kTitle},
    {"TX FREQ (Hz)", {110, 160, 88, 20}, kTitle},
};
constexpr RowSpec kFiltersRows[] = {
    {K::CWmin, "CWmin", {10, 35, 38, 17}, {55, 30, 180, 30}, {240, 30, 55, 20}},
    {K::CWmax, "CWmax", {10, 65, 41, 17}, {55, 60, 180, 30}, {240, 60, 55, 20}},
    {K::SSBmin, "SSBmin", {10, 95, 41, 17}, {55, 90, 180, 30}, {240, 90, 55, 20}},
    {K::SSBmax, "SSBmax", {10, 130, 44, 17}, {55, 125, 180, 30}, {240, 125, 55, 20}},
    {K::TXmin, "TXmin", {10, 190, 34, 17}, {55, 185, 180, 30}, {240, 185, 55, 20}},
    {K::TXmax, "Txmax", {10, 225, 35, 17}, {55, 220, 180, 30}, {240, 220, 55, 20}},
};

constexpr RowSpec kNoiseBlankerRows[] = {
    {K::NBLevel, "NB LEVEL", {10, 10, 55, 17}, {65, 5, 170, 30}, {240, 5, 55, 20}},
};

// The sliders here are only 10 pixels high. Labels start at x 20, and Threshold's 62-pixel box
// ends at x 82, past the slider's start at x 75. The window widens such a label to its text and
// raises it over the slider.
constexpr RowSpec kCompressorRows[] = {
    {K::Threshold, "Treshold (%)", {20, 5, 62, 17}, {75, 5, 100, 10}, {210, 5, 50, 15}},
    {K::Slope, "Slope (%)", {20, 25, 48, 17}, {75, 25, 100, 10}, {210, 25, 50, 15}},
    {K::Attack, "Attach (ms)", {20, 45, 57, 17}, {75, 45, 100, 10}, {210, 45, 50, 15}},
    {K::Release, "Release (ms)", {20, 65, 60, 17}, {75, 65, 100, 10}, {210, 65, 50, 15}},
    {K::Gain, "Gain (0.2..5)", {20, 85, 62, 17}, {75, 85, 100, 10}, {210, 85, 50, 15}},
};

// The marks run from y 35 to 175 in 35-pixel steps, beside the equaliser sliders that span y
// 30..190.
constexpr TextSpec kEqualiserTexts[] = {
    {"20dB", {245, 35, 29, 17}, kText},
    {"10dB", {245, 70, 29, 17}, kText},
    {"0", {245, 105, 10, 17}, kText},
    {"-10dB", {245, 140, 32, 17}, kText},
    {"-20dB", {245, 175, 32, 17}, kText},
};
// Each band is a column with its entry on top (y 10), a 25 × 160 slider below and its label at y
// 195. The columns are spaced 40 pixels apart.
constexpr RowSpec kEqualiserRows[] = {
    {K::k1, "100Hz", {10, 195, 36, 17}, {15, 30, 25, 160}, {15, 10, 25, 20}},
    {K::k2, "200Hz", {50, 195, 36, 17}, {55, 30, 25, 160}, {55, 10, 25, 20}},
    {K::k3, "400Hz", {90, 195, 36, 17}, {95, 30, 25, 160}, {95, 10, 25, 20}},
    {K::k4, "800Hz", {130, 195, 36, 17}, {135, 30, 25, 160}, {135, 10, 25, 20}},
    {K::k5, "1.6kHz", {170, 195, 36, 17}, {175, 30, 25, 160}, {175, 10, 25, 20}},
    {K::k6, "3.2kHz", {210, 195, 38, 17}, {210, 30, 25, 160}, {210, 10, 25, 20}},
};

constexpr RowSpec kTwoToneRows[] = {
    {K::Tone1, "TONE1", {10, 10, 40, 17}, {55, 5, 180, 30}, {240, 5, 55, 20}},
    {K::Tone2, "TONE2", {10, 45, 40, 17}, {55, 40, 180, 30}, {240, 40, 55, 20}},
    {K::Ampl, "AMPL", {10, 80, 33, 17}, {55, 75, 180, 30}, {240, 75, 55, 20}},
};

constexpr RowSpec kAgcRows[] = {
    {K::AGCTime, "AGC TIME,s", {5, 10, 63, 17}, {70, 5, 165, 30}, {245, 5, 55, 20}},
    {K::AGCLevel, "AGC LEVEL", {5, 40, 62, 17}, {70, 35, 165, 30}, {245, 35, 55, 20}},
};

constexpr RowSpec kNoiseGateRows[] = {
    {K::NGLevel, "NG LEVEL", {10, 10, 55, 17}, {65, 5, 170, 30}, {240, 5, 55, 20}},
};

constexpr TextSpec kLimiterTexts[] = {
    {"7 CHANEL LIMITER", {90, 5, 102, 17}, kText},
    {"PHASE LIMITER", {75, 90, 86, 17}, kText},
};
constexpr RowSpec kLimiterRows[] = {
    {K::CLLevel, "LIM LEVEL", {10, 30, 58, 17}, {65, 25, 170, 30}, {240, 25, 55, 20}},
    {K::CLGain, "LIM GAIN", {10, 60, 51, 17}, {65, 55, 170, 30}, {240, 55, 55, 20}},
    {K::PhLim, "PH LEVEL", {10, 120, 58, 17}, {65, 115, 170, 30}, {240, 115, 55, 20}},
    {K::PhLimGain, "PH GAIN", {10, 150, 51, 17}, {65, 145, 170, 30}, {240, 145, 55, 20}},
};
// The button and its 25 × 25 lamp sit between the channel-limiter rows and the phase-limiter rows.
constexpr SwitchRowSpec kLimiterSwitches[] = {
    {K::PhLimON, "ON/OFF", {175, 85, 55, 20}, {245, 80, 25, 25}},
};

constexpr RowSpec kLevelsRows[] = {
    {K::RXLevel, "RX LEVEL", {10, 10, 55, 17}, {65, 5, 170, 30}, {240, 5, 55, 20}},
    {K::TXLevel, "TX LEVEL", {10, 40, 55, 17}, {65, 35, 170, 30}, {240, 35, 55, 20}},
};

using O = SettingsOwner;
// The outer sizes include the window frame, which the window subtracts. IN_OUT's 315 × 223 gives a
// 307 × 196 client area. An empty {} span means the window has no free texts or no switches.
const std::array<WindowLayout, kSettingsWindowCount> kLayouts{{
    {O::InOutWindow, "IN_OUT", 315, 223, kInOutTexts, kInOutRows, {}},
    {O::NotchWindow, "NOTCH", 313, 131, {}, kNotchRows, {}},
    {O::FiltersWindow, "FILTERS", 317, 289, kFiltersTexts, kFiltersRows, {}},
    {O::NoiseReductionWindow, "NOISE REDUCION", 315, 197, {}, kNoiseReductionRows, kNoiseReductionSwitches},
    {O::NoiseBlankerWindow, "NOISE BLANKER", 315, 77, {}, kNoiseBlankerRows, {}},
    {O::CompressorWindow, "COMPRESSOR", 280, 139, {}, kCompressorRows, {}},
    {O::EqualiserWindow, "EQUALISER", 286, 254, kEqualiserTexts, kEqualiserRows, {}},
    {O::TwoToneWindow, "2 TONE GEN", 315, 140, {}, kTwoToneRows, {}},
    {O::AgcWindow, "AGC", 313, 100, {}, kAgcRows, {}},
    {O::NoiseGateWindow, "NOISE GATE", 315, 77, {}, kNoiseGateRows, {}},
    {O::LimiterWindow, "LIMITER", 315, 211, kLimiterTexts, kLimiterRows, kLimiterSwitches},
    {O::LevelsWindow, "DSP", 315, 104, {}, kLevelsRows, {}},
}};
// clang-format on

}  // namespace

const std::array<WindowLayout, kSettingsWindowCount>& settingsWindowLayouts() { return kLayouts; }

const WindowLayout& settingsWindowLayout(SettingsOwner owner) {
  // at() throws std::out_of_range for an owner value outside the table instead of reading past it.
  return kLayouts.at(static_cast<std::size_t>(owner));
}

}  // namespace orv::gui
