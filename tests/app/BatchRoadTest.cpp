// Processing a recording on two threads, the notch/noise-reduction pair
// beside the rest of the road: the blocks come back some blocks late and bit
// for bit the one-thread road's, for runs shorter and longer than the
// road is deep, and the system is wired as before once the road is empty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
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

// A different tone in noise on each channel, continuing from block to block.
void fill(System& s, int block) {
  fillStereoBlock(s.sampleBuffer(), kFrames, block, 1000, {9000, 1100, 3000}, {12000, 430, 500});
}

using Block = std::vector<std::int32_t>;

Block outputBlock(System& s) { return {s.sampleBuffer().data(), s.sampleBuffer().data() + 2 * kFrames + 1}; }

// Blocks first..first+count-1 through the system's own road.
std::vector<Block> oneThread(System& s, int first, int count) {
  std::vector<Block> out;
  for (int b = first; b < first + count; ++b) {
    fill(s, b);
    s.runBlock();
    out.push_back(outputBlock(s));
  }
  return out;
}

// The same blocks through `road`, drained at the end: what it hands back,
// in order.
std::vector<Block> throughRoad(System& s, BatchRoad& road, int first, int count) {
  std::vector<Block> out;
  for (int b = first; b < first + count; ++b) {
    fill(s, b);
    if (road.runBlock()) out.push_back(outputBlock(s));
  }
  while (road.drain()) out.push_back(outputBlock(s));
  return out;
}

struct SwitchSet {
  const char* name;
  // --rx / --tx switches by name, and the main switches.
  std::vector<std::string> lit;
  bool spectral = false;  // the noise reduction in its spectral mode
};

void light(System& s, const SwitchSet& set) {
  const ReceiveSwitches rx = s.rxSwitches();
  const TransmitSwitches tx = s.txSwitches();
  const std::pair<const char*, Led*> leds[] = {
      {"notch", &rx.notch},
      {"nb", &rx.nb},
      {"nr", &rx.nr},
      {"agc", &rx.agc},
      {"mictest", &rx.micTest},
      {"cmpr", &tx.compressor},
      {"eql", &tx.equaliser},
      {"ng", &tx.gate},
      {"clip", &tx.clip},
      {"2tone", &tx.twoTone},
      {"usb-lsb", &s.sidebandLed},
      {"dsp", &s.dspLed},
      {"swap-in", &s.swapInputLed},
      {"swap-out", &s.swapOutputLed},
      {"tone", &s.testGenerator().lamp},
  };
  for (const auto& [name, led] : leds)
    if (std::find(set.lit.begin(), set.lit.end(), name) != set.lit.end()) led->click();
}

std::unique_ptr<System> started(const SwitchSet& set) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(std::string(kWorstCase) + (set.spectral ? "[NR]\nMode=1\n" : "")));
  light(*s, set);
  return s;
}

}  // namespace

TEST(BatchRoad, TwoThreadsGiveTheOneThreadRoadBitForBitSomeBlocksLate) {
  const std::vector<std::string> rest = {"nb",    "agc", "cmpr",    "eql",     "ng",      "clip",
                                         "2tone", "dsp", "usb-lsb", "swap-in", "swap-out"};
  auto with = [&](std::vector<std::string> pair, std::vector<std::string> more) {
    pair.insert(pair.end(), more.begin(), more.end());
    return pair;
  };
  const SwitchSet sets[] = {
      {"notch and noise reduction, every other switch lit, MICtest copying the transmit result onto the left",
       with({"notch", "nr", "mictest"}, rest)},
      {"notch and the spectral noise reduction, test tone", {"notch", "nr", "agc", "tone", "cmpr"}, true},
      {"the notch alone", {"notch", "clip"}},
      {"the noise reduction alone, both swaps", {"nr", "swap-in", "swap-out"}},
  };
  for (const SwitchSet& set : sets) {
    SCOPED_TRACE(set.name);
    std::unique_ptr<System> reference = started(set);
    std::unique_ptr<System> candidate = started(set);
    // A run shorter than the road is deep, one block on the system's own
    // road once the road is empty (its routes are back), a longer run, and
    // after the road is gone the system's own road carries on from the
    // state both left. The road times itself over stretches of one block,
    // so it changes between handing the pairs to its worker and running
    // them itself several times.
    std::vector<Block> expected = oneThread(*reference, 0, 20);
    std::vector<Block> got;
    {
      BatchRoad road(*candidate, 2, 1);
      ASSERT_EQ(road.threads(), 2);
      ASSERT_EQ(road.latency(), BatchRoad::kMaxLatency);
      for (const Block& b : throughRoad(*candidate, road, 0, 1)) got.push_back(b);
      ASSERT_EQ(got.size(), 1u);
      for (const Block& b : oneThread(*candidate, 1, 1)) got.push_back(b);
      for (const Block& b : throughRoad(*candidate, road, 2, 16)) got.push_back(b);
    }
    for (const Block& b : oneThread(*candidate, 18, 2)) got.push_back(b);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t b = 0; b < got.size(); ++b) ASSERT_EQ(got[b], expected[b]) << "block " << b;
    EXPECT_EQ(candidate->activityLed.revision(), reference->activityLed.revision());
    // Not a trivial match: the chains changed the block.
    fill(*reference, 20);
    const Block input = outputBlock(*reference);
    reference->runBlock();
    EXPECT_NE(outputBlock(*reference), input);
  }
}

// With notch and noise reduction dark there is no pair to run beside the
// rest: two threads asked for, the road runs on one, block for block.
TEST(BatchRoad, RunsOnOneThreadWhenNotchAndNoiseReductionAreDark) {
  const SwitchSet set{"every other switch lit", {"nb", "agc", "cmpr", "eql", "ng", "clip", "dsp", "swap-in"}};
  std::unique_ptr<System> reference = started(set);
  std::unique_ptr<System> candidate = started(set);
  BatchRoad road(*candidate, 2);
  EXPECT_EQ(road.threads(), 1);
  EXPECT_EQ(road.latency(), 0);
  for (int b = 0; b < 3; ++b) {
    fill(*candidate, b);
    ASSERT_TRUE(road.runBlock());
    EXPECT_EQ(outputBlock(*candidate), oneThread(*reference, b, 1)[0]) << "block " << b;
  }
  EXPECT_FALSE(road.drain());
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
