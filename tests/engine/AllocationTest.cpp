// Nothing is allocated on the audio path: a counting global operator new,
// armed only around the measured region, sees no allocation while the
// engine streams (loop passes, swaps, analysis copy, the device clock, the
// conversion of devices at other rates and its steering) nor during
// analysis ticks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "StreamRig.h"
#include "engine/AudioEngine.h"
#include "engine/ClockedWave.h"
#include "engine/SpectrumAnalysis.h"
#include "support/AllocationCounter.h"
#include "support/EngineAnalysis.h"
#include "support/Wait.h"

namespace orv {
namespace {

using test::waitFor;

TEST(AudioPath, TheCounterSeesAnAllocation) {
  test::AllocationCount count;
  auto p = std::make_unique<int>(5);
  EXPECT_EQ(count.count(), 1);
}

TEST(AudioPath, StreamingPassesAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  std::atomic<std::int32_t> swap{1};
  std::atomic<int> blocks{0};
  std::function<void(TData&)> chain = [&](TData&) {
    blocks.fetch_add(1);
    engine->blockProcessed();
  };
  engine->swapInput = EventLink::toValue(swap);
  engine->swapOutput = EventLink::toValue(swap);
  engine->blockCaptured = EventLink::toCallable(chain);
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::Virtual;
  cfg.paced = false;  // lock-step: many passes quickly
  engine->setDeviceConfig(cfg);
  ASSERT_TRUE(engine->startStreaming().ok());
  ASSERT_TRUE(waitFor([&] { return blocks.load() >= 3; }));
  long allocations = 0;
  int measured = 0;
  {
    test::AllocationCount count;
    const int start = blocks.load();
    waitFor([&] { return blocks.load() >= start + 200; });
    measured = blocks.load() - start;
    allocations = count.count();
  }
  engine->stopStreaming();
  EXPECT_GE(measured, 200);
  EXPECT_EQ(allocations, 0) << "over " << measured << " passes";
}

TEST(AudioPath, ConvertingAndSteeredDevicesAllocateNothingPerBlock) {
  // Both sides at other rates, on clocks 0.1 % apart: every block is
  // converted twice and the steering moves the ratio.
  VirtualWave wave(ClockMode::Simulated);
  wave.setSimulatedClocks({48000, 0.001, 480}, {44100, 0.0, 441});
  test::StreamRig rig(wave.capture(), wave.playback());
  std::atomic<int> blocks{0};
  rig.onBlock = [&](TData&) { blocks.fetch_add(1); };
  ASSERT_TRUE(rig.start().ok());
  ASSERT_TRUE(waitFor([&] { return blocks.load() >= 40; }));
  long allocations = 0;
  int measured = 0;
  {
    test::AllocationCount count;
    const int start = blocks.load();
    waitFor([&] { return blocks.load() >= start + 200; });
    measured = blocks.load() - start;
    allocations = count.count();
  }
  rig.finish();
  EXPECT_GE(measured, 200);
  EXPECT_EQ(allocations, 0) << "over " << measured << " passes";
  EXPECT_NE(rig.stream->figures().correction.load(), 0.0) << "the steering ran";
}

TEST(AudioPath, AnalysisTicksAllocateNothing) {
  test::EngineAnalysis rig;
  SpectrumAnalysis* analysis = rig.analysis.get();
  analysis->tick();
  long allocations = 0;
  {
    test::AllocationCount count;
    for (int i = 0; i < 20; ++i) {
      analysis->analysisCopy();
      analysis->tick();
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace orv
