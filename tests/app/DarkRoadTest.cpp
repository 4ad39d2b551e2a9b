// The dark road (the chains' gains folded into the channel loads and
// stores, both band-passes in one pass) gives what the blocks give one by
// one, bit for bit, as switches go dark and come back: the filters carry
// their state across, and a lit switch only makes the road run earlier.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/System.h"
#include "dsp/SimdWidth.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

// Gains that reach the clamps at both ends of the chains.
const char* kGains =
    "[IN_OUT]\nRXin=2.5\nRXout=3\nTXin=0.7\nTXout=4\n"
    "[DSP]\nRXLevel=1.5\nTXLevel=2\n";

void fill(System& s, int block) {
  fillStereoBlock(s.sampleBuffer(), kFrames, block, 77, {14000, 900, 4000}, {20000, 510, 800});
}

std::vector<std::int32_t> outputBlock(System& s) {
  return {s.sampleBuffer().data(), s.sampleBuffer().data() + 2 * kFrames + 1};
}

// The switch a block lights (none: every switch dark).
using Pick = Led* (*)(System&);

}  // namespace

TEST(DarkRoad, GivesTheBlocksOwnResultAsSwitchesGoDarkAndComeBack) {
  struct Step {
    const char* name;
    Pick lit;
  };
  const Step steps[] = {
      {"dark", nullptr},
      {"dark", nullptr},
      {"noise blanker, after the receive band-pass", [](System& s) { return &s.rxSwitches().nb; }},
      {"dark", nullptr},
      {"compressor, after the transmit band-pass", [](System& s) { return &s.txSwitches().compressor; }},
      {"sideband inversion, before both band-passes", [](System& s) { return &s.sidebandLed; }},
      {"dark", nullptr},
      {"two tones, before the transmit band-pass", [](System& s) { return &s.txSwitches().twoTone; }},
      {"noise gate", [](System& s) { return &s.txSwitches().gate; }},
      {"notch", [](System& s) { return &s.rxSwitches().notch; }},
      {"DSP levels: the other gains", [](System& s) { return &s.dspLed; }},
      {"equaliser", [](System& s) { return &s.txSwitches().equaliser; }},
      {"dark", nullptr},
      {"AGC", [](System& s) { return &s.rxSwitches().agc; }},
      {"dark", nullptr},
  };
  // The reference runs every block's own pass with the plain kernels (the
  // road stays closed for them); the candidate takes the road.
  std::unique_ptr<System> systems[2];
  for (auto& s : systems) {
    s = std::make_unique<System>(SystemShows{.spectrum = false, .meters = false});
    s->startUp(IniFile::parse(kGains));
  }
  System& reference = *systems[0];
  System& candidate = *systems[1];
  int block = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "block " << block << ", " << step.name);
    for (auto& s : systems) {
      if (step.lit) step.lit(*s)->click();
      fill(*s, block);
    }
    setActiveSimdWidth(SimdWidth::Plain);
    reference.runBlock();
    useMeasuredSimdWidths();
    candidate.runBlock();
    ASSERT_EQ(outputBlock(candidate), outputBlock(reference));
    for (auto& s : systems) {
      if (step.lit) step.lit(*s)->click();
    }
    ++block;
  }
  // Not a trivial match: the dark chains changed the block.
  fill(candidate, block);
  const std::vector<std::int32_t> input = outputBlock(candidate);
  candidate.runBlock();
  EXPECT_NE(outputBlock(candidate), input);
}
