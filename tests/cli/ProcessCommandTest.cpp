// orvane-cli process, end to end on generated WAV files.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "support/Cli.h"
#include "support/Signals.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

// Amplitude of one frequency over a stretch of one channel.
double toneAmplitude(const std::vector<short>& v, int channel, double hz, std::size_t from,
                     std::size_t frames) {
  std::vector<double> y;
  for (std::size_t f = from; f < from + frames; ++f) y.push_back(v[2 * f + channel]);
  return fitAmplitude(y, hz, static_cast<std::int64_t>(from));
}

const char* kSettings =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\n"
    "[NOTCH]\nOrder=10\nMu=0.5\nDelay=1\n";

// Four seconds: a 1 kHz carrier in white noise on the left, a 700 Hz tone on
// the right.
std::vector<short> carrierInNoise(std::size_t frames) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1000.0);
  std::vector<short> v(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    v[2 * f] = static_cast<short>(std::lround(8000 * std::sin(2 * kPi * 1000 * f / 24000.0) + noise(rng)));
    v[2 * f + 1] = static_cast<short>(std::lround(5000 * std::sin(2 * kPi * 700 * f / 24000.0)));
  }
  return v;
}

}  // namespace

TEST(ProcessCommand, NotchRemovesACarrierInNoiseAndRepeatsExactly) {
  const TempFolder dir;
  const std::size_t frames = 4 * 24000 + 1000;  // not a whole number of blocks
  writeWav(dir / "in.wav", 2, 24000, carrierInNoise(frames));
  std::ofstream(dir / "Settings.ini") << kSettings;
  const std::string common = (dir / "in.wav").string() + " --settings " + (dir / "Settings.ini").string();

  ASSERT_EQ(runCli("process " + common + " " + (dir / "plain.wav").string(), dir).exitCode, 0);
  ASSERT_EQ(runCli("process " + common + " " + (dir / "notch.wav").string() + " --rx notch", dir).exitCode,
            0);
  ASSERT_EQ(runCli("process " + common + " " + (dir / "notch2.wav").string() + " --rx notch", dir).exitCode,
            0);

  SF_INFO info;
  const auto plain = readWav(dir / "plain.wav", info);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 24000);
  const auto notched = readWav(dir / "notch.wav", info);
  ASSERT_EQ(notched.size(), 2 * frames);

  // Measured over the last second, well after convergence.
  const std::size_t from = frames - 24000;
  const double before = toneAmplitude(plain, 0, 1000, from, 24000);
  const double after = toneAmplitude(notched, 0, 1000, from, 24000);
  EXPECT_GT(before, 7000);
  EXPECT_GT(20 * std::log10(before / after), 30.0) << "carrier " << before << " -> " << after;
  // The transmit side is untouched by the receive switch.
  EXPECT_NEAR(toneAmplitude(notched, 1, 700, from, 24000), toneAmplitude(plain, 1, 700, from, 24000), 1e-9);

  EXPECT_EQ(readText(dir / "notch.wav"), readText(dir / "notch2.wav"));
  // The command line never writes the settings file.
  EXPECT_EQ(readText(dir / "Settings.ini"), kSettings);
}

// The two-thread road hands each block back six blocks after it took it:
// a recording shorter than one block, one as long as the road is deep and
// one that is no whole number of blocks come out whole and as on one
// thread, with the notch and noise reduction (predictor or spectral) at
// their largest order and delay and every other switch lit.
TEST(ProcessCommand, TwoThreadsWriteTheOneThreadOutputAtEveryLength) {
  const TempFolder dir;
  std::ofstream(dir / "Settings.ini")
      << "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
         "[NOTCH]\nOrder=50\nMu=1\nDelay=20\n[NR]\nOrder=50\nMu=1\nDelay=20\n";
  const char* switches[] = {
      "--rx notch,nb,nr,agc,mictest --tx cmpr,eql,ng,clip,2tone --usb-lsb --dsp --swap-in --swap-out",
      "--rx notch,nr2,agc --tx cmpr,clip",
  };
  for (const std::size_t frames : {std::size_t{1000}, std::size_t{6 * 2048}, std::size_t{9 * 2048 + 300}}) {
    writeWav(dir / "in.wav", 2, 24000, carrierInNoise(frames));
    for (const char* lit : switches) {
      SCOPED_TRACE(std::to_string(frames) + " frames, " + lit);
      std::string outputs[2];
      for (int threads = 1; threads <= 2; ++threads) {
        const fs::path out = dir / ("out" + std::to_string(threads) + ".wav");
        ASSERT_EQ(
            runCli("process " + (dir / "in.wav").string() + " " + out.string() + " --settings " +
                       (dir / "Settings.ini").string() + " " + lit + " --threads " + std::to_string(threads),
                   dir)
                .exitCode,
            0);
        SF_INFO info;
        EXPECT_EQ(readWav(out, info).size(), 2 * frames);
        outputs[threads - 1] = readText(out);
      }
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
}

TEST(ProcessCommand, BadInputGivesOneLineExitOneAndNoOutputFile) {
  const TempFolder dir;
  // Mono and any sample rate are processed; three channels are not.
  writeWav(dir / "three.wav", 3, 24000, std::vector<short>(7200, 100));
  writeWav(dir / "good.wav", 2, 24000, std::vector<short>(9600, 100));
  std::ofstream(dir / "text.wav") << "this is not audio\n";
  std::ofstream(dir / "blocker") << "a regular file";

  struct Row {
    std::string in, out, mustMention;
  };
  const std::vector<Row> rows = {
      {(dir / "missing.wav").string(), (dir / "o1.wav").string(), "missing.wav"},
      {(dir / "three.wav").string(), (dir / "o2.wav").string(), "got 3 channels"},
      {(dir / "text.wav").string(), (dir / "o4.wav").string(), "text.wav"},
      {(dir / "good.wav").string(), (dir / "blocker" / "o5.wav").string(), "o5.wav"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in + " -> " + r.out);
    const CliRun run = runCli("process " + r.in + " " + r.out + " --no-settings", dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(r.mustMention), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(r.out));
  }
  // Nothing half-written is left behind either.
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST(ProcessCommand, FloatRecordingsAreReadOnTheSixteenBitScale) {
  // The same tone as 16-bit PCM and as 32-bit float gives the same output.
  const TempFolder dir;
  const int frames = 24000;
  std::vector<short> pcm(2 * frames);
  std::vector<float> real(2 * frames);
  for (int i = 0; i < 2 * frames; ++i) {
    pcm[i] = static_cast<short>(std::lround(16000 * std::sin(2 * kPi * 1000 * (i / 2) / 24000.0)));
    real[i] = static_cast<float>(pcm[i] / 32768.0);
  }
  writeWav(dir / "pcm.wav", 2, 24000, pcm);
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 24000;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open((dir / "float.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_write_float(f, real.data(), static_cast<sf_count_t>(real.size()));
  sf_close(f);
  std::ofstream(dir / "Settings.ini") << kSettings;
  const std::string settings = " --settings " + (dir / "Settings.ini").string();
  ASSERT_EQ(runCli("process " + (dir / "pcm.wav").string() + " " + (dir / "a.wav").string() + settings, dir)
                .exitCode,
            0);
  ASSERT_EQ(runCli("process " + (dir / "float.wav").string() + " " + (dir / "b.wav").string() + settings, dir)
                .exitCode,
            0);
  SF_INFO outInfo;
  const auto a = readWav(dir / "a.wav", outInfo);
  const auto b = readWav(dir / "b.wav", outInfo);
  EXPECT_EQ(a, b);
  EXPECT_GT(toneAmplitude(a, 0, 1000, frames / 2, frames / 2), 10000);
}

TEST(ProcessCommand, UnknownSwitchIsAUsageError) {
  const TempFolder dir;
  writeWav(dir / "good.wav", 2, 24000, std::vector<short>(9600, 100));
  const CliRun run =
      runCli("process " + (dir / "good.wav").string() + " " + (dir / "o.wav").string() + " --rx fast", dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// The sound library (with the ALSA and JACK libraries under it) and the rate
// converter are opened at their first use, so a recording at the road's own
// rate is processed without either; the loader's own trace tells which
// libraries a run opened.
TEST(ProcessCommand, OpensTheSoundAndRateLibrariesOnlyWhereARunUsesThem) {
  const TempFolder dir;
  writeWav(dir / "at24k.wav", 2, 24000, std::vector<short>(2 * 4800, 100));
  writeWav(dir / "at48k.wav", 2, 48000, std::vector<short>(2 * 9600, 100));
  struct Case {
    std::string arguments;
    bool soundLibrary;
    std::optional<bool> rateConverter;  // ALSA's own plugins may open it under the sound library
  };
  const Case cases[] = {
      {"process --no-settings " + (dir / "at24k.wav").string() + " " + (dir / "o1.wav").string(), false,
       false},
      {"process --no-settings " + (dir / "at48k.wav").string() + " " + (dir / "o2.wav").string(), false,
       true},
      {"devices", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const CliRun run = runCli(c.arguments, dir, "LD_DEBUG=files ");
    ASSERT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.err.find("libportaudio") != std::string::npos, c.soundLibrary) << c.arguments;
    if (c.rateConverter) {
      EXPECT_EQ(run.err.find("libsoxr") != std::string::npos, *c.rateConverter) << c.arguments;
    }
  }
}
