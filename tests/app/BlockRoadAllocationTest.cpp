#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/BatchRoad.h"
#include "app/System.h"
#include "support/AllocationCounter.h"

using namespace orv;

namespace {

// Every switch lit; then ten blocks, each followed by a host timer tick,
// counted for heap allocations on every thread. With `spectral` the noise
// reduction runs in its spectral mode and changes mode twice on the way.
void expectNoAllocationPerBlockOrTimerTick(int threads, bool spectral = false) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(std::string("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n") +
                            (spectral ? "[NR]\nMode=1\n" : "")));
  for (Led* l : {&s->rxSwitches().notch, &s->rxSwitches().nb, &s->rxSwitches().nr, &s->rxSwitches().agc,
                 &s->rxSwitches().micTest, &s->txSwitches().compressor, &s->txSwitches().equaliser,
                 &s->txSwitches().gate, &s->txSwitches().clip, &s->txSwitches().twoTone, &s->sidebandLed,
                 &s->swapInputLed, &s->swapOutputLed, &s->testGenerator().lamp}) {
    l->click();
  }
  BatchRoad road(*s, threads);
  ASSERT_EQ(road.threads(), threads);
  auto fill = [&](int block) {
    for (int i = 0; i < 4096; ++i)
      s->sampleBuffer()[i] = static_cast<int>(9000 * std::sin(0.05 * (block * 4096 + i)));
  };
  // Warm up: the first blocks adopt the designs handed over at start-up.
  for (int b = 0; b < 2; ++b) {
    fill(b);
    road.runBlock();
    s->timerTick();
  }
  {
    // The counter really sees allocations in this executable.
    test::AllocationCount probe;
    auto p = std::make_unique<int>(1);
    ASSERT_EQ(probe.count(), 1);
  }
  const std::uint64_t lampBefore = s->activityLed.revision();
  test::AllocationCount count;
  for (int b = 2; b < 12; ++b) {
    if (spectral && (b == 5 || b == 8)) s->settings().toggleSwitch(SettingKey::NrMode);
    fill(b);
    road.runBlock();
    s->timerTick();
  }
  EXPECT_EQ(count.count(), 0);
  EXPECT_EQ(s->activityLed.revision() - lampBefore, 10u);
}

}  // namespace

// The whole block road, every switch lit, and the host timer's tick allocate
// nothing once the program runs; that includes the activity lamp's view
// notification, which the streaming thread gives at the end of every block.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockOrPerTimerTick) {
  expectNoAllocationPerBlockOrTimerTick(1);
}

// The same with the two chains on two threads: neither thread allocates,
// the handoff included.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockOnEitherThreadOfTheTwoThreadRoad) {
  expectNoAllocationPerBlockOrTimerTick(2);
}

// The spectral noise reduction allocates nothing per block either, nor when
// it changes mode while streaming.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockInTheSpectralNoiseReductionMode) {
  expectNoAllocationPerBlockOrTimerTick(1, true);
}
