// orvane-cli process on recordings at other rates than the block road's and
// on mono recordings: the output is the band-passed input at the input's
// rate (or at 24000 Hz when asked), levels measured by a sine fit on the
// file the program wrote.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Cli.h"
#include "support/Signals.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

// Unity gains; receive band 300-2700 Hz, transmit band 100-3000 Hz.
const char* kUnitySettings =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nCWmin=400\nCWmax=900\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\n";

constexpr double kAmplitude = 6000.0;
constexpr double kSeconds = 2.0;
// Tones per channel: in the band first, then just beyond its upper edge,
// where the band-pass holds it some 20-30 dB down: far enough to show the
// filter, near enough to measure well above the 16-bit floor.
constexpr double kLeftIn = 1000.0, kLeftOut = 3000.0;    // receive band 300-2700
constexpr double kRightIn = 1700.0, kRightOut = 3300.0;  // transmit band 100-3000

// A recording of two tones on the left and, for stereo, two on the right.
void writeTones(const fs::path& p, int rate, int channels) {
  const auto frames = static_cast<std::size_t>(kSeconds * rate);
  std::vector<short> v(frames * static_cast<std::size_t>(channels));
  auto tone = [&](double hz, std::size_t n) {
    return std::sin(2 * kPi * hz * static_cast<double>(n) / rate);
  };
  for (std::size_t n = 0; n < frames; ++n) {
    v[n * channels] = static_cast<short>(std::lround(kAmplitude * (tone(kLeftIn, n) + tone(kLeftOut, n))));
    if (channels == 2)
      v[n * 2 + 1] = static_cast<short>(std::lround(kAmplitude * (tone(kRightIn, n) + tone(kRightOut, n))));
  }
  writeWav(p, channels, rate, v);
}

struct Output {
  SF_INFO info{};
  std::vector<short> samples;

  // Level of a tone in one channel relative to the input tone, in dB, over
  // the middle of the recording (clear of the filters' and resamplers'
  // settling at either end).
  double levelDb(int channel, double hz) const {
    const int rate = info.samplerate;
    const auto first = static_cast<std::size_t>(0.5 * rate), count = static_cast<std::size_t>(1.2 * rate);
    std::vector<double> y(count);
    for (std::size_t i = 0; i < count; ++i) y[i] = samples[(first + i) * info.channels + channel];
    return toDb(fitAmplitude(y, hz, static_cast<std::int64_t>(first), rate) / kAmplitude);
  }
};

Output process(const TempFolder& dir, const std::string& name, const std::string& extra = "") {
  const fs::path out = dir / ("out-" + name);
  const CliRun run = runCli("process " + (dir / name).string() + " " + out.string() + " --settings " +
                                (dir / "s.ini").string() + extra,
                            dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Output o;
  o.samples = readWav(out, o.info);
  return o;
}

}  // namespace

TEST(SampleRate, RecordingsAtOtherRatesAndMonoComeOutBandPassedAsAt24000Hz) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "ref.wav", 24000, 2);
  const Output ref = process(dir, "ref.wav");
  ASSERT_EQ(ref.info.frames, 48000);
  // What the block road does at its own rate: the band passes, the rest is
  // held well down.
  const double refLeftOut = ref.levelDb(0, kLeftOut), refRightOut = ref.levelDb(1, kRightOut);
  EXPECT_NEAR(ref.levelDb(0, kLeftIn), 0.0, 0.5);
  EXPECT_NEAR(ref.levelDb(1, kRightIn), 0.0, 0.5);
  EXPECT_LT(refLeftOut, -15.0);
  EXPECT_LT(refRightOut, -15.0);

  struct Row {
    int rate, channels;
  };
  for (const Row r : {Row{48000, 2}, Row{44100, 2}, Row{44100, 1}, Row{48000, 1}}) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz, " + std::to_string(r.channels) + " channel(s)");
    const std::string name = "in-" + std::to_string(r.rate) + "-" + std::to_string(r.channels) + ".wav";
    writeTones(dir / name, r.rate, r.channels);
    const Output out = process(dir, name);
    // As the input was: rate, channels, length.
    EXPECT_EQ(out.info.samplerate, r.rate);
    EXPECT_EQ(out.info.channels, r.channels);
    EXPECT_EQ(out.info.frames, static_cast<sf_count_t>(kSeconds * r.rate));
    EXPECT_NEAR(out.levelDb(0, kLeftIn), 0.0, 0.5);
    EXPECT_NEAR(out.levelDb(0, kLeftOut), refLeftOut, 0.5);
    if (r.channels == 2) {
      EXPECT_NEAR(out.levelDb(1, kRightIn), 0.0, 0.5);
      EXPECT_NEAR(out.levelDb(1, kRightOut), refRightOut, 0.5);
    }
  }
}

TEST(SampleRate, RateOption24000WritesTheBlockRoadsOwnRate) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "in.wav", 48000, 2);
  const Output out = process(dir, "in.wav", " --rate 24000");
  EXPECT_EQ(out.info.samplerate, 24000);
  EXPECT_EQ(out.info.channels, 2);
  EXPECT_EQ(out.info.frames, static_cast<sf_count_t>(kSeconds * 24000));
  EXPECT_NEAR(out.levelDb(0, kLeftIn), 0.0, 0.5);
  EXPECT_NEAR(out.levelDb(1, kRightIn), 0.0, 0.5);
}
