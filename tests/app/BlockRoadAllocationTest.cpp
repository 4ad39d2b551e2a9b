#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/BatchRoad.h"
#include "app/System.h"
#include "support/AllocationCounter.h"

using namespace orv;

namespace {

// How the noise reduction's spectral mode takes part.
enum class Spectral {
  Never,           // never chosen: its estimator is never built
  FromTheStart,    // chosen in the settings file, left and chosen again while streaming
  WhileStreaming,  // first chosen while streaming, left and chosen again
};

// Every switch lit; then ten blocks, each followed by a host timer tick,
// counted for heap allocations on every thread. A mode change is the user's
// action on the user-interface thread, between blocks, and is not counted:
// building the spectral mode there is where it belongs.
void expectNoAllocationPerBlockOrTimerTick(int threads, Spectral spectral = Spectral::Never) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(std::string("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n") +
                            (spectral == Spectral::FromTheStart ? "[NR]\nMode=1\n" : "")));
  for (Led* l : {&s->rxSwitches().notch, &s->rxSwitches().nb, &s->rxSwitches().nr, &s->rxSwitches().agc,
                 &s->rxSwitches().micTest, &s->txSwitches().compressor, &s->txSwitches().equaliser,
                 &s->txSwitches().gate, &s->txSwitches().clip, &s->txSwitches().twoTone, &s->sidebandLed,
                 &s->swapInputLed, &s->swapOutputLed, &s->testGenerator().lamp}) {
    l->click();
  }
  // Stretches of two blocks: the two-thread road changes between running
  // the pairs on its worker and on the calling thread while counted.
  BatchRoad road(*s, threads, 2);
  ASSERT_EQ(road.threads(), threads);
  auto fill = [&](int block) {
    for (int i = 0; i < 4096; ++i)
      s->sampleBuffer()[i] = static_cast<int>(9000 * std::sin(0.05 * (block * 4096 + i)));
  };
  // Warm up: the first blocks adopt the designs handed over at start-up
  // (on the two-thread road the first two blocks also reach the end).
  const int warm = 2 + road.latency();
  for (int b = 0; b < warm; ++b) {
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
  EXPECT_EQ(s->rx().spectralNoiseReduction().prepared(), spectral == Spectral::FromTheStart);
  const std::uint64_t lampBefore = s->activityLed.revision();
  long allocations = 0;
  for (int b = warm; b < warm + 10; ++b) {
    if (spectral != Spectral::Never && (b == warm + 3 || b == warm + 6))
      s->settings().toggleSwitch(SettingKey::NrMode);
    test::AllocationCount count;
    fill(b);
    road.runBlock();
    s->timerTick();
    allocations += count.count();
  }
  {
    // The two-thread road's last blocks, handed back after the input ends.
    test::AllocationCount count;
    while (road.drain()) {
    }
    allocations += count.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(s->activityLed.revision() - lampBefore, 10u + static_cast<unsigned>(road.latency()));
  EXPECT_EQ(s->rx().spectralNoiseReduction().prepared(), spectral != Spectral::Never);
}

}  // namespace

// The whole block road, every switch lit, and the host timer's tick allocate
// nothing once the program runs; that includes the activity lamp's view
// notification, which the streaming thread gives at the end of every block.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockOrPerTimerTick) {
  expectNoAllocationPerBlockOrTimerTick(1);
}

// The same with the notch and noise reduction beside the rest of the road
// on a second thread: neither thread allocates, the handoff included, nor
// in the spectral mode and around its mode changes.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockOnEitherThreadOfTheTwoThreadRoad) {
  expectNoAllocationPerBlockOrTimerTick(2);
  expectNoAllocationPerBlockOrTimerTick(2, Spectral::FromTheStart);
}

// The spectral noise reduction allocates nothing per block either, nor in
// the blocks around its mode changes while streaming.
TEST(BlockRoadAllocations, NoHeapAllocationPerBlockInTheSpectralNoiseReductionMode) {
  expectNoAllocationPerBlockOrTimerTick(1, Spectral::FromTheStart);
}

// Chosen for the first time while streaming, the spectral mode is built at
// the switch, on the user-interface thread: the blocks still allocate
// nothing.
TEST(BlockRoadAllocations, TheSpectralModeFirstChosenWhileStreamingIsBuiltOffTheAudioPath) {
  expectNoAllocationPerBlockOrTimerTick(1, Spectral::WhileStreaming);
}
