// A profile loaded into a running program gives what starting from its file
// gives: the same sliders, the same lamps, the same processed blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/System.h"

using namespace orv;

namespace {

// Moves values away from the defaults in several sections. It sets L_Rin=0, L_Rout=1 and DSP=0,
// the three lamps checked below.
const char* kProfile =
    "[IN_OUT]\nRXin=1\nRXout=0.8\nTXin=1\nTXout=0.9\n"
    "[FILTERS]\nSSBmin=200\nSSBmax=2400\nTXmin=150\nTXmax=2800\nCWmin=400\nCWmax=800\n"
    "[NOTCH]\nOrder=40\nMu=0.1\nDelay=3\n[NR]\nOrder=30\nMu=0.3\nDelay=2\n"
    "[Compressor]\nTresh=0.2\nSlope=3\n[Equaliser]\nk1=5\nk3=-6\n[L_R]\nL_Rin=0\nL_Rout=1\nDSP=0\n";

// The left channel holds two sines and the right one, driven by an index that runs across blocks,
// so successive blocks continue one signal. Each block's 4096 values are appended.
std::vector<std::int32_t> runBlocks(System& s, int blocks) {
  std::vector<std::int32_t> out;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < 2048; ++i) {
      const double n = b * 2048 + i;
      s.sampleBuffer()[2 * i] = static_cast<int>(9000 * std::sin(0.3 * n) + 4000 * std::sin(0.071 * n));
      s.sampleBuffer()[2 * i + 1] = static_cast<int>(8000 * std::sin(0.13 * n));
    }
    s.runBlock();
    out.insert(out.end(), s.sampleBuffer().data(), s.sampleBuffer().data() + 4096);
  }
  return out;
}

// Lights the notch, NR, compressor and equaliser so that their settings reach the output.
void lightEverySwitch(System& s) {
  for (Led* l :
       {&s.rxSwitches().notch, &s.rxSwitches().nr, &s.txSwitches().compressor, &s.txSwitches().equaliser})
    l->click();
}

}  // namespace

TEST(ProfileLoad, ALoadedProfileProcessesAsAStartFromItsFileAndSetsTheLamps) {
  const IniFile profile = IniFile::parse(kProfile);
  auto fresh = std::make_unique<System>();
  fresh->startUp(profile);

  // Another program, started from other settings (every main lamp lit),
  // then given the profile.
  auto loaded = std::make_unique<System>();
  // L_Rin=1 lights the swap-input lamp, which applying the profile must turn off again.
  loaded->startUp(
      IniFile::parse("[IN_OUT]\nRXin=0.3\nTXout=0.2\n[NR]\nOrder=60\n[L_R]\nL_Rin=1\nL_Rout=1\nDSP=1\n"));
  ASSERT_TRUE(loaded->swapInputLed.isOn());
  loaded->applySettings(profile);

  // Every setting key except the last three must end at the same slider position.
  for (std::size_t k = 0; k < kSettingKeyCount - 3; ++k) {
    const auto key = static_cast<SettingKey>(k);
    EXPECT_EQ(loaded->settings()[key].position(), fresh->settings()[key].position()) << k;
  }
  EXPECT_FALSE(loaded->swapInputLed.isOn());
  EXPECT_TRUE(loaded->swapOutputLed.isOn());
  EXPECT_FALSE(loaded->dspLed.isOn());
  IniFile a, b;
  loaded->settings().save(a);
  fresh->settings().save(b);
  // Both settings must save to identical text.
  EXPECT_EQ(a.text(), b.text());

  lightEverySwitch(*fresh);
  lightEverySwitch(*loaded);
  EXPECT_EQ(runBlocks(*loaded, 12), runBlocks(*fresh, 12));
}
