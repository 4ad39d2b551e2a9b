// The whole engine streaming through the file backend: what is captured
// comes back out bit-exact, delayed by whole blocks, with the channel swaps
// applied exactly when their switches read 1.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/Wav.h"

namespace orv {
namespace {

using test::waitFor;

namespace fs = std::filesystem;
constexpr std::int32_t kFrames = AudioEngine::kFramesPerBlock;

// Interleaved stereo frames, different on each channel and in every block.
std::vector<std::int16_t> testSignal(std::int32_t frames) {
  std::vector<std::int16_t> v(2 * static_cast<std::size_t>(frames));
  std::uint32_t x = 12345;
  for (auto& s : v) {
    x = x * 1103515245u + 12345u;
    s = static_cast<std::int16_t>(x >> 16);
  }
  v[0] = -32768;
  v[1] = 32767;
  return v;
}

// The engine with the chains replaced by a direct call of blockProcessed(),
// and the swap switches as atomics as the settings would hold them.
struct EngineRig {
  std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
  std::atomic<std::int32_t> swapIn{0};
  std::atomic<std::int32_t> swapOut{0};
  std::atomic<int> captured{0};
  std::function<void(TData&)> chain = [this](TData&) {
    captured.fetch_add(1);
    engine->blockProcessed();
  };

  EngineRig() {
    engine->swapInput = EventLink::toValue(swapIn);
    engine->swapOutput = EventLink::toValue(swapOut);
    engine->blockCaptured = EventLink::toCallable(chain);
  }
};

std::vector<std::int16_t> swapped(const std::vector<std::int16_t>& v) {
  std::vector<std::int16_t> s(v.size());
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    s[i] = v[i + 1];
    s[i + 1] = v[i];
  }
  return s;
}

// Runs `blocks` blocks of the test signal through the engine, unpaced, and
// returns the playback file.
std::vector<std::int16_t> runThroughEngine(EngineRig& rig, const test::TempFolder& dir,
                                           const std::vector<std::int16_t>& in, std::int32_t extraBlocks) {
  const std::string inPath = (dir / "in.wav").string();
  const std::string outPath = (dir / "out.wav").string();
  test::writeWav(inPath, 2, 24000, in);
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::File;
  cfg.captureFile = inPath;
  cfg.playbackFile = outPath;
  cfg.paced = false;
  rig.engine->setDeviceConfig(cfg);
  const Status st = rig.engine->startStreaming();
  EXPECT_TRUE(st.ok()) << st.message();
  const std::uint64_t wanted = in.size() / 2 + static_cast<std::uint64_t>(extraBlocks) * kFrames;
  EXPECT_TRUE(waitFor([&] { return rig.engine->framesPlayed() >= wanted; }));
  EXPECT_TRUE(rig.engine->captureEnded());
  rig.engine->stopStreaming();
  return test::readWav(outPath);
}

// The delay, in whole blocks, at which `out` holds `expected` exactly, with
// silence before it; -1 when there is none.
int wholeBlockDelay(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& expected) {
  for (int d = 0; d <= 6; ++d) {
    const std::size_t offset = static_cast<std::size_t>(d) * 2 * kFrames;
    if (out.size() < offset + expected.size()) break;
    bool leadingSilence = true;
    for (std::size_t i = 0; i < offset && leadingSilence; ++i) leadingSilence = out[i] == 0;
    if (leadingSilence &&
        std::equal(expected.begin(), expected.end(), out.begin() + static_cast<long>(offset))) {
      return d;
    }
  }
  return -1;
}

TEST(EngineFile, PlaybackIsTheCaptureDelayedByWholeBlocksAndSwappedExactlyWhenASwitchReadsOne) {
  struct Case {
    std::int32_t in, out;
    bool exchanged;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, true},  {0, 1, true},
                        {1, 1, false}, {2, 2, false}, {2, 1, true}};
  const std::vector<std::int16_t> in = testSignal(12 * kFrames);
  std::vector<int> delays;
  for (const Case& c : cases) {
    SCOPED_TRACE("swap in " + std::to_string(c.in) + ", swap out " + std::to_string(c.out));
    test::TempFolder dir;
    EngineRig rig;
    rig.swapIn = c.in;
    rig.swapOut = c.out;
    const std::vector<std::int16_t> out = runThroughEngine(rig, dir, in, 4);
    const int delay = wholeBlockDelay(out, c.exchanged ? swapped(in) : in);
    EXPECT_GE(delay, 1) << "playback is the capture, bit-exact, after whole blocks of silence";
    delays.push_back(delay);
  }
  // Lock-step makes the delay a property of the loop, not of timing.
  for (int d : delays) EXPECT_EQ(d, delays.front());
}

TEST(EngineFile, TheInputSwapIsWhatTheChainsSee) {
  // Captured frame 0 of the first block is (left -32768, right 32767).
  for (std::int32_t swap : {0, 1, 2}) {
    test::TempFolder dir;
    EngineRig rig;
    rig.swapIn = swap;
    std::atomic<std::int32_t> firstLeft{0}, firstRight{0};
    std::atomic<bool> seen{false};
    rig.chain = [&](TData&) {
      TData h;
      rig.engine->samples(h);
      SampleAccess s(*h.array);
      if (!seen && (s.get(0) != 0 || s.get(1) != 0)) {
        firstLeft = s.get(0);
        firstRight = s.get(1);
        seen = true;
      }
      rig.engine->blockProcessed();
    };
    runThroughEngine(rig, dir, testSignal(3 * kFrames), 2);
    ASSERT_TRUE(seen);
    EXPECT_EQ(firstLeft.load(), swap == 1 ? 32767 : -32768) << "switch " << swap;
    EXPECT_EQ(firstRight.load(), swap == 1 ? -32768 : 32767) << "switch " << swap;
  }
}

TEST(EngineFile, ACaptureFileThatCannotBeOpenedIsReportedAndTheEngineStaysIdle) {
  test::TempFolder dir;
  EngineRig rig;
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::File;
  cfg.captureFile = (dir / "missing.wav").string();
  cfg.playbackFile = (dir / "out.wav").string();
  rig.engine->setDeviceConfig(cfg);
  const Status st = rig.engine->startStreaming();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("missing.wav"), std::string::npos) << st.message();
  EXPECT_FALSE(rig.engine->isStreaming());
  rig.engine->stopStreaming();  // still fine
  EXPECT_FALSE(fs::exists(cfg.playbackFile));

  // A capture file in another format is refused with the reason.
  test::writeWav(dir / "44k.wav", 2, 44100, testSignal(100));
  cfg.captureFile = (dir / "44k.wav").string();
  rig.engine->setDeviceConfig(cfg);
  const Status wrongRate = rig.engine->startStreaming();
  EXPECT_FALSE(wrongRate.ok());
  EXPECT_NE(wrongRate.message().find("44100"), std::string::npos) << wrongRate.message();

  // The engine is usable afterwards.
  const std::vector<std::int16_t> out = runThroughEngine(rig, dir, testSignal(2 * kFrames), 3);
  EXPECT_FALSE(out.empty());
}

TEST(EngineFile, StartWhileStreamingChangesNothingAndTheFirstPassWaitsTenMilliseconds) {
  test::TempFolder dir;
  EngineRig rig;
  std::atomic<std::int64_t> firstPassNs{0};
  rig.chain = [&](TData&) {
    if (firstPassNs == 0) firstPassNs = std::chrono::steady_clock::now().time_since_epoch().count();
    rig.captured.fetch_add(1);
    rig.engine->blockProcessed();
  };
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::Virtual;
  rig.engine->setDeviceConfig(cfg);
  const auto before = std::chrono::steady_clock::now().time_since_epoch().count();
  ASSERT_TRUE(rig.engine->startStreaming().ok());
  const std::string description = rig.engine->deviceDescription();
  EXPECT_NE(description.find("virtual"), std::string::npos) << description;

  DeviceConfig other;
  other.backend = DeviceBackend::File;
  other.captureFile = (dir / "missing.wav").string();
  rig.engine->setDeviceConfig(other);  // ignored while streaming
  EXPECT_TRUE(rig.engine->startStreaming().ok());
  EXPECT_EQ(rig.engine->deviceDescription(), description);
  ASSERT_TRUE(waitFor([&] { return rig.captured.load() >= 2; }));
  rig.engine->stopStreaming();
  EXPECT_FALSE(rig.engine->isStreaming());
  EXPECT_GE(firstPassNs.load() - before, std::chrono::nanoseconds(std::chrono::milliseconds(10)).count());
}

TEST(EngineFile, DestroyingTheEngineWhileStreamingStopsItAndCompletesThePlaybackFile) {
  test::TempFolder dir;
  test::writeWav(dir / "in.wav", 2, 24000, testSignal(4 * kFrames));
  {
    EngineRig rig;
    DeviceConfig cfg;
    cfg.backend = DeviceBackend::File;
    cfg.captureFile = (dir / "in.wav").string();
    cfg.playbackFile = (dir / "out.wav").string();
    cfg.paced = false;
    rig.engine->setDeviceConfig(cfg);
    ASSERT_TRUE(rig.engine->startStreaming().ok());
    ASSERT_TRUE(waitFor([&] { return rig.captured.load() >= 3; }));
    EXPECT_FALSE(fs::exists((dir / "out.wav").string())) << "written under a temporary name until closed";
  }
  EXPECT_FALSE(test::readWav(dir / "out.wav").empty());
}

TEST(EngineFile, PacedStreamingRunsAtTheSampleRate) {
  test::TempFolder dir;
  EngineRig rig;
  test::writeWav(dir / "in.wav", 2, 24000, testSignal(40 * kFrames));
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::File;
  cfg.captureFile = (dir / "in.wav").string();
  cfg.paced = true;
  rig.engine->setDeviceConfig(cfg);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.engine->startStreaming().ok());
  // Paced, the loop can never run ahead of the sample rate: ten blocks take
  // at least nine block periods (the first is captured at once). A loaded
  // machine only makes it slower, so only the lower bound is checked; an
  // unpaced loop would take a few milliseconds.
  ASSERT_TRUE(test::waitFor([&] { return rig.captured.load() >= 10; }, std::chrono::seconds(60)));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  rig.engine->stopStreaming();
  EXPECT_GE(elapsed, std::chrono::microseconds(9 * kFrames * 1000000LL / 24000));
}

}  // namespace
}  // namespace orv
