// Processing a recording on two threads: the receive and transmit chains of
// each block side by side give the one-thread road bit for bit, block after
// block, and the system is wired as before between blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "app/BatchRoad.h"
#include "app/System.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

// The adaptive filters at their largest order and delay, the seven-band
// limiter, audible gains.
const char* kWorstCase =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[NOTCH]\nOrder=50\nMu=1\nDelay=20\n[NR]\nOrder=50\nMu=1\nDelay=20\n"
    "[CLIP]\nCLLevel=500\nCLGain=10\nPhLimON=0\n";

std::vector<Led*> receiveAndTransmitSwitches(System& s) {
  return {&s.rxSwitches().notch, &s.rxSwitches().nb,         &s.rxSwitches().nr,
          &s.rxSwitches().agc,   &s.txSwitches().compressor, &s.txSwitches().equaliser,
          &s.txSwitches().gate,  &s.txSwitches().clip,       &s.txSwitches().twoTone};
}

// A different tone in noise on each channel, continuing from block to block.
void fill(System& s, int block) {
  Noise noise{static_cast<std::uint32_t>(1000 + block)};
  for (int f = 0; f < kFrames; ++f) {
    const double n = block * kFrames + f;
    s.sampleBuffer()[2 * f] = toSample(9000 * std::sin(2 * kPi * 1100 * n / kFs) + noise.next(3000));
    s.sampleBuffer()[2 * f + 1] = toSample(12000 * std::sin(2 * kPi * 430 * n / kFs) + noise.next(500));
  }
}

std::vector<std::int32_t> outputBlock(System& s) {
  return {s.sampleBuffer().data(), s.sampleBuffer().data() + 2 * kFrames + 1};
}

struct SwitchSet {
  const char* name;
  bool chains, micTest, swapIn, swapOut, sideband, dsp, testTone;
};

}  // namespace

TEST(BatchRoad, TwoThreadsGiveTheOneThreadRoadBitForBitWhateverIsLit) {
  const SwitchSet sets[] = {
      {"every switch dark", false, false, false, false, false, false, false},
      {"both chains lit, the left input through the transmit chain", true, false, true, false, true, false,
       false},
      {"both chains lit, test tone and DSP levels, swapped out", true, false, false, true, false, true, true},
      {"every switch lit, MICtest copying the transmit result onto the left", true, true, true, true, true,
       true, true},
  };
  for (const SwitchSet& set : sets) {
    SCOPED_TRACE(set.name);
    std::unique_ptr<System> systems[2];
    for (auto& s : systems) {
      s = std::make_unique<System>();
      s->startUp(IniFile::parse(kWorstCase));
      if (set.chains) {
        for (Led* l : receiveAndTransmitSwitches(*s)) l->click();
      }
      if (set.micTest) s->rxSwitches().micTest.click();
      if (set.swapIn) s->swapInputLed.click();
      if (set.swapOut) s->swapOutputLed.click();
      if (set.sideband) s->sidebandLed.click();
      if (set.dsp) s->dspLed.click();
      if (set.testTone) s->testGenerator().lamp.click();
    }
    System& reference = *systems[0];
    System& candidate = *systems[1];
    // Blocks on two threads, then one block on one thread in between (the
    // system's own routes are back after each two-thread block), then two
    // threads again, and after the two-thread road is gone the system's own
    // road carries on from the state both roads left.
    std::optional<BatchRoad> road(std::in_place, candidate, 2);
    ASSERT_EQ(road->threads(), 2);
    for (int block = 0; block < 8; ++block) {
      fill(reference, block);
      fill(candidate, block);
      reference.runBlock();
      if (block == 6) road.reset();
      if (road && block != 3) {
        road->runBlock();
      } else {
        candidate.runBlock();
      }
      ASSERT_EQ(outputBlock(candidate), outputBlock(reference)) << "block " << block;
    }
    EXPECT_EQ(candidate.activityLed.revision(), reference.activityLed.revision());
    // Not a trivial match: the chains changed the block.
    fill(reference, 8);
    const std::vector<std::int32_t> input = outputBlock(reference);
    reference.runBlock();
    EXPECT_NE(outputBlock(reference), input);
  }
}

// The second thread is only the default where a core is free for it: on a
// machine whose cores are all busy it would wait for one and lose.
TEST(BatchRoad, DefaultsToTwoThreadsOnlyWhereACoreIsFree) {
  struct Case {
    unsigned cores;
    double load;
    int threads;
  };
  const Case cases[] = {
      {1, 0.0, 1}, {2, 0.0, 2}, {2, 0.5, 2},  {2, 0.9, 1}, {2, 1.0, 1}, {2, 3.0, 1},
      {4, 2.0, 2}, {4, 2.6, 1}, {2, -1.0, 1}, {0, 0.0, 1}, {8, 0.0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchRoad::threadsFor(c.cores, c.load), c.threads) << c.cores << " cores, load " << c.load;
}
