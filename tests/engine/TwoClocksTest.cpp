// Two sound cards on two clocks: a simulated hour of streaming between a
// capture device and a playback device whose clocks differ by 0.1 %, at
// rates other than the block road's. The steered conversion must keep every
// block (none dropped, none repeated), the delay within one block of where
// it settled, and a tone at its frequency.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>

#include "StreamRig.h"
#include "engine/ClockedWave.h"
#include "support/Wait.h"

namespace orv {
namespace {

constexpr double kTone = 1000.0;
constexpr double kWarmUpSeconds = 10.0;

// A simulated card pair: a tone in on both channels, and on the way out the
// left channel's upward zero crossings, found to a fraction of a sample.
class ToneWave final : public ClockedWave {
 public:
  ToneWave(const SimulatedClock& capture, const SimulatedClock& playback)
      : ClockedWave(ClockMode::Simulated) {
    setSimulatedClocks(capture, playback);
    step_ = kTone / capture.rate;
    warmUpFrames_ = static_cast<std::uint64_t>(kWarmUpSeconds * playback.rate);
  }
  ~ToneWave() override { shutdown(); }

  // Cycles per played sample between the first and last crossing counted.
  double cyclesPerSample() const { return (crossings_ - 1) / (lastCrossing_ - firstCrossing_); }
  std::uint64_t crossings() const { return crossings_; }

 protected:
  std::size_t readSource(std::byte* dst, std::size_t frames) override {
    auto* s = reinterpret_cast<std::int16_t*>(dst);
    for (std::size_t i = 0; i < frames; ++i) {
      const auto v =
          static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2 * std::numbers::pi * phase_)));
      s[2 * i] = v;
      s[2 * i + 1] = v;
      phase_ += step_;
      if (phase_ >= 1.0) phase_ -= 1.0;
    }
    return frames;
  }
  void writeSink(const std::byte* src, std::size_t frames) override {
    const auto* s = reinterpret_cast<const std::int16_t*>(src);
    for (std::size_t i = 0; i < frames; ++i, ++played_) {
      const double v = s[2 * i];
      if (played_ > warmUpFrames_ && previous_ < 0 && v >= 0) {
        const double at = static_cast<double>(played_) - 1 + (-previous_) / (v - previous_);
        if (crossings_ == 0) firstCrossing_ = at;
        lastCrossing_ = at;
        ++crossings_;
      }
      previous_ = v;
    }
  }
  std::string captureName() const override { return "simulated capture"; }
  std::string playbackName() const override { return "simulated playback"; }

 private:
  double step_ = 0.0;
  double phase_ = 0.0;
  std::uint64_t warmUpFrames_ = 0;
  std::uint64_t played_ = 0;
  double previous_ = 0.0;
  std::uint64_t crossings_ = 0;
  double firstCrossing_ = 0.0;
  double lastCrossing_ = 0.0;
};

struct ClockCase {
  const char* name;
  SimulatedClock capture;
  SimulatedClock playback;
};

class TwoClocks : public ::testing::TestWithParam<ClockCase> {};

TEST_P(TwoClocks, AnHourAtPointOnePercentSkewLosesNoBlockAndKeepsDelayAndPitch) {
  const ClockCase& c = GetParam();
  constexpr std::int32_t kFrames = 2048;
  constexpr std::int64_t kHourBlocks = 3600LL * 24000 / kFrames;
  auto wave = std::make_unique<ToneWave>(c.capture, c.playback);
  test::StreamRig rig(wave->capture(), wave->playback());
  SoundCardStream* stream = rig.stream.get();

  // The delay is judged by the playback queue's depth just before each
  // block is queued: its mean over the first settled blocks is where it
  // started.
  constexpr std::int64_t kSettled = 16, kReferenceEnd = 64;
  std::atomic<std::int64_t> blocks{0};
  double reference = 0.0, lowest = 1e18, highest = -1e18;
  rig.onBlock = [&](TData&) {
    ++blocks;
    const double depth = static_cast<double>(stream->figures().lastDepth.load());
    if (blocks > kSettled && blocks <= kReferenceEnd) reference += depth / (kReferenceEnd - kSettled);
    if (blocks > kReferenceEnd) {
      lowest = std::min(lowest, depth);
      highest = std::max(highest, depth);
    }
    if (blocks == kHourBlocks) stream->requestStop();
  };

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.start().ok());
  // The simulated hour runs as fast as the conversion allows: judged by its
  // count of blocks, with a limit only so a stall fails instead of hanging.
  EXPECT_TRUE(test::waitFor([&] { return blocks.load() >= kHourBlocks; }, std::chrono::minutes(30)));
  rig.finish();
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const StreamFigures& f = stream->figures();
  const DeviceCounters& in = wave->capture().counters();
  const DeviceCounters& out = wave->playback().counters();
  const double inHz = kTone * (1.0 + c.capture.skew);
  const double outHz = wave->cyclesPerSample() * c.playback.rate * (1.0 + c.playback.skew);
  const double deviationPpm = (outHz / inHz - 1.0) * 1e6;
  std::printf(
      "[ %s ] %lld blocks (%.0f s simulated in %.1f s): dropped %llu, repeated %llu, capture frames lost "
      "%llu, "
      "playback frames of silence %llu; queue depth %.0f..%.0f around %.0f frames; tone %.4f Hz in, %.4f Hz "
      "out "
      "(%+.1f ppm)\n",
      c.name, static_cast<long long>(blocks.load()), wave->simulatedSeconds(), wallSeconds,
      static_cast<unsigned long long>(f.blocksDropped.load()),
      static_cast<unsigned long long>(f.blocksRepeated.load()),
      static_cast<unsigned long long>(in.framesLost.load()),
      static_cast<unsigned long long>(out.silentFrames.load()), lowest, highest, reference, inHz, outHz,
      deviationPpm);

  EXPECT_EQ(blocks.load(), kHourBlocks);
  EXPECT_GE(wave->simulatedSeconds(), 3599.0);
  EXPECT_EQ(f.blocksDropped.load(), 0u);
  EXPECT_EQ(f.blocksRepeated.load(), 0u);
  EXPECT_EQ(in.framesLost.load(), 0u);
  EXPECT_EQ(out.silentFrames.load(), 0u);
  EXPECT_LT(highest - reference, kFrames);
  EXPECT_LT(reference - lowest, kFrames);
  EXPECT_GT(wave->crossings(), 3'000'000u);
  EXPECT_LT(std::abs(deviationPpm), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Skews, TwoClocks,
                         ::testing::Values(
                             // Only the playback card converts: it is the one steered.
                             ClockCase{"playback48kFast", {24000, 0.0, 240}, {48000, 0.001, 480}},
                             // Only the capture card converts: it is the one steered. (A
                             // variable-ratio conversion costs about a second per simulated
                             // minute, so each direction runs once.)
                             ClockCase{"capture44k1Slow", {44100, -0.001, 441}, {24000, 0.0, 256}}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orv
