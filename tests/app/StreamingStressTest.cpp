// The streaming thread runs the block road on the file backend while this
// thread, as the user-interface thread would, moves every kind of setting,
// presses every switch, fires every change route and reads levels and
// spectra. Run under ThreadSanitizer by scripts/sanitize.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/System.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

using namespace orv;
namespace fs = std::filesystem;

TEST(StreamingStress, SettingsAndSwitchesHammeredWhileBlocksStream) {
  const orv::test::TempFolder dir;
  const fs::path in = dir / "in.wav", out = dir / "out.wav";
  const int seconds = 8;
  {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<short> v(2 * 24000 * seconds);
    for (int i = 0; i < 24000 * seconds; ++i) {
      const double t = i / 24000.0;
      v[2 * i] = static_cast<short>(std::clamp(20000 * std::sin(6283.0 * t) + noise(rng), -32768.0, 32767.0));
      v[2 * i + 1] = static_cast<short>(std::clamp(
          25000 * std::sin(2 * 3.14159 * 450 * t) * std::sin(9.0 * t) + noise(rng), -32768.0, 32767.0));
    }
    orv::test::writeWav(in, 2, 24000, v);
  }

  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"));
  // At the end of every block (on the streaming thread) the whole block must
  // be in the 16-bit range: the ends of both chains clamp.
  std::atomic<long> blocks{0}, outOfRange{0}, actions{0};
  std::function<void(TData&)> checkBlock = [&](TData&) {
    const long done = blocks.fetch_add(1) + 1;
    for (int i = 0; i < 4096; ++i) {
      if (std::abs(s->sampleBuffer()[i]) > 32767) outOfRange.fetch_add(1);
    }
    // The lock-step stream waits until this thread's hammering has kept
    // pace (two actions a block), so the two interleave however a busy
    // machine shares its cores; the limit only keeps a stalled test finite.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (actions.load() < 2 * done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  };
  s->activityLed.onToggle = EventLink::toCallable(checkBlock);
  DeviceConfig config;
  config.backend = DeviceBackend::File;
  config.captureFile = in.string();
  config.playbackFile = out.string();
  config.paced = false;
  s->setDeviceConfig(config);
  const Status started = s->startStreaming();
  ASSERT_TRUE(started.ok()) << started.message();

  std::vector<Led*> switches = {&s->rxSwitches().notch,
                                &s->rxSwitches().ssbCw,
                                &s->rxSwitches().nb,
                                &s->rxSwitches().nr,
                                &s->rxSwitches().agc,
                                &s->rxSwitches().micTest,
                                &s->txSwitches().compressor,
                                &s->txSwitches().equaliser,
                                &s->txSwitches().gate,
                                &s->txSwitches().clip,
                                &s->txSwitches().twoTone,
                                &s->sidebandLed,
                                &s->dspLed,
                                &s->swapInputLed,
                                &s->swapOutputLed,
                                &s->testGenerator().lamp};
  std::mt19937 rng(11);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!s->engine().captureEnded() && std::chrono::steady_clock::now() < deadline) {
    switch (rng() % 5) {
      case 0:
        switches[rng() % switches.size()]->click();
        break;
      case 1: {
        SettingsWindowModel& w =
            s->settings().window(static_cast<SettingsOwner>(rng() % kSettingsWindowCount));
        const std::size_t i = rng() % w.size();
        const SettingSpec& spec = w.setting(i).spec();
        if (spec.binding == Binding::Switch) {
          w.toggleSwitch(i);
        } else {
          w.setPosition(i,
                        spec.minimum + static_cast<std::int32_t>(rng() % (spec.maximum - spec.minimum + 1)));
        }
        break;
      }
      case 2:
        s->testGenerator().setFrequencyPosition(50 + static_cast<int>(rng() % 4950));
        break;
      case 3:
        s->sidebandLed.click();
        break;  // both chains' sideband re-initialisation
      default:
        s->timerTick();
        break;
    }
    (void)s->rxLevelBar.position();
    (void)s->txLevelBar.position();
    ++actions;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_TRUE(s->engine().captureEnded());
  s->stopStreaming();
  EXPECT_GT(actions, 100);
  EXPECT_GE(blocks.load(), seconds * 24000 / 2048);
  EXPECT_EQ(outOfRange.load(), 0);

  SF_INFO info{};
  SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.channels, 2);
  // Lock-step: every captured block reached playback.
  EXPECT_GE(info.frames, static_cast<sf_count_t>(seconds * 24000 - 2 * 2048));
  sf_close(f);
}
