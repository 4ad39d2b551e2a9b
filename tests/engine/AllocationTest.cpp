// Nothing is allocated on the audio path: a counting global operator new,
// armed only around the measured region, sees no allocation while the
// engine streams (loop passes, swaps, analysis copy, the device clock) nor
// during analysis ticks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "engine/AudioEngine.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gAllocations{0};

void* countedAlloc(std::size_t size, std::size_t align) {
  if (gArmed.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

struct AllocationCount {
  AllocationCount() {
    gAllocations = 0;
    gArmed = true;
  }
  ~AllocationCount() { gArmed = false; }
  long count() const { return gAllocations.load(); }
};

}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) {
  return countedAlloc(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace orv {
namespace {

bool waitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AudioPath, TheCounterSeesAnAllocation) {
  AllocationCount count;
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
  engine->init();
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::Virtual;
  cfg.paced = false;  // lock-step: many passes quickly
  engine->setDeviceConfig(cfg);
  ASSERT_TRUE(engine->startStreaming().ok);
  ASSERT_TRUE(waitFor([&] { return blocks.load() >= 3; }));
  long allocations = 0;
  int measured = 0;
  {
    AllocationCount count;
    const int start = blocks.load();
    waitFor([&] { return blocks.load() >= start + 200; });
    measured = blocks.load() - start;
    allocations = count.count();
  }
  engine->stopStreaming();
  EXPECT_GE(measured, 200);
  EXPECT_EQ(allocations, 0) << "over " << measured << " passes";
}

TEST(AudioPath, AnalysisTicksAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  engine->init();
  engine->analysisTick();
  long allocations = 0;
  {
    AllocationCount count;
    for (int i = 0; i < 20; ++i) {
      engine->blockProcessed();
      engine->analysisTick();
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace orv
