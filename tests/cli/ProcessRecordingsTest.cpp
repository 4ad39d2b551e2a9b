// orvane-cli process beyond one stereo 24000 Hz file in, one file out:
// recordings at other rates and mono ones, settings overridden for one run
// with --set, and several recordings into a folder with -o. Levels are
// measured by a sine fit on the files the program wrote.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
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

// A 16-bit recording: the left tones on the first channel and, for stereo,
// the right tones on the second, each of kAmplitude.
void writeTones(const fs::path& p, int rate, int channels, double seconds, std::initializer_list<double> left,
                std::initializer_list<double> right = {}) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<short> v(frames * static_cast<std::size_t>(channels));
  auto sum = [&](std::initializer_list<double> tones, std::size_t n) {
    double s = 0.0;
    for (double hz : tones) s += kAmplitude * std::sin(2 * kPi * hz * static_cast<double>(n) / rate);
    return static_cast<short>(std::lround(s));
  };
  for (std::size_t n = 0; n < frames; ++n) {
    v[n * channels] = sum(left, n);
    if (channels == 2) v[n * 2 + 1] = sum(right, n);
  }
  writeWav(p, channels, rate, v);
}

struct Recording {
  SF_INFO info{};
  std::vector<short> samples;

  explicit Recording(const fs::path& p) { samples = readWav(p, info); }

  // Level of a tone in one channel relative to kAmplitude, in dB, over
  // `seconds` from `fromSeconds` on.
  double levelDb(int channel, double hz, double fromSeconds, double seconds) const {
    const int rate = info.samplerate;
    const auto first = static_cast<std::size_t>(fromSeconds * rate);
    const auto count = static_cast<std::size_t>(seconds * rate);
    if ((first + count) * static_cast<std::size_t>(info.channels) > samples.size()) return -999.0;
    std::vector<double> y(count);
    for (std::size_t i = 0; i < count; ++i) y[i] = samples[(first + i) * info.channels + channel];
    return toDb(fitAmplitude(y, hz, static_cast<std::int64_t>(first), rate) / kAmplitude);
  }
};

int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Tones per channel: in the band, then just beyond its upper edge, where
// the band-pass holds it some 20-30 dB down: far enough to show the filter,
// near enough to measure well above the 16-bit floor.
constexpr double kLeftIn = 1000.0, kLeftOut = 3000.0;    // receive band 300-2700
constexpr double kRightIn = 1700.0, kRightOut = 3300.0;  // transmit band 100-3000
constexpr double kSeconds = 2.0;

// Processes dir/name with the unity settings into dir/out-name; levels are
// read over the middle of the recording, clear of the filters' and the
// resamplers' settling at either end.
Recording processTones(const TempFolder& dir, const std::string& name, const std::string& extra = "",
                       const std::string& summary = "") {
  const fs::path out = dir / ("out-" + name);
  const CliRun run = runCli("process " + (dir / name).string() + " " + out.string() + " --settings " +
                                (dir / "s.ini").string() + extra,
                            dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(summary), std::string::npos) << run.err;
  return Recording(out);
}

double middleLevelDb(const Recording& r, int channel, double hz) { return r.levelDb(channel, hz, 0.5, 1.2); }

}  // namespace

TEST(SampleRate, RecordingsAtOtherRatesAndMonoComeOutBandPassedAsAt24000Hz) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "ref.wav", 24000, 2, kSeconds, {kLeftIn, kLeftOut}, {kRightIn, kRightOut});
  const Recording ref = processTones(dir, "ref.wav");
  ASSERT_EQ(ref.info.frames, 48000);
  // What the block road does at its own rate: the band passes, the rest is
  // held well down.
  const double refLeftOut = middleLevelDb(ref, 0, kLeftOut), refRightOut = middleLevelDb(ref, 1, kRightOut);
  EXPECT_NEAR(middleLevelDb(ref, 0, kLeftIn), 0.0, 0.5);
  EXPECT_NEAR(middleLevelDb(ref, 1, kRightIn), 0.0, 0.5);
  EXPECT_LT(refLeftOut, -15.0);
  EXPECT_LT(refRightOut, -15.0);

  struct Row {
    int rate, channels;
  };
  for (const Row r : {Row{48000, 2}, Row{44100, 2}, Row{44100, 1}, Row{48000, 1}}) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz, " + std::to_string(r.channels) + " channel(s)");
    const std::string name = "in-" + std::to_string(r.rate) + "-" + std::to_string(r.channels) + ".wav";
    writeTones(dir / name, r.rate, r.channels, kSeconds, {kLeftIn, kLeftOut}, {kRightIn, kRightOut});
    // The summary says what became of it.
    const std::string rates = std::to_string(r.rate) + " Hz in, " + std::to_string(r.rate) + " Hz out";
    const Recording out = processTones(
        dir, name, "",
        r.channels == 2
            ? rates + ", processed at 24000 Hz)"
            : rates + ", processed at 24000 Hz; mono: processed as receiver audio, the left output written)");
    // As the input was: rate, channels, length.
    EXPECT_EQ(out.info.samplerate, r.rate);
    EXPECT_EQ(out.info.channels, r.channels);
    EXPECT_EQ(out.info.frames, static_cast<sf_count_t>(kSeconds * r.rate));
    EXPECT_NEAR(middleLevelDb(out, 0, kLeftIn), 0.0, 0.5);
    EXPECT_NEAR(middleLevelDb(out, 0, kLeftOut), refLeftOut, 0.5);
    if (r.channels == 2) {
      EXPECT_NEAR(middleLevelDb(out, 1, kRightIn), 0.0, 0.5);
      EXPECT_NEAR(middleLevelDb(out, 1, kRightOut), refRightOut, 0.5);
    }
  }
}

TEST(SampleRate, RateOption24000WritesTheBlockRoadsOwnRate) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "in.wav", 48000, 2, kSeconds, {kLeftIn}, {kRightIn});
  const Recording out =
      processTones(dir, "in.wav", " --rate 24000", "(48000 Hz in, 24000 Hz out, processed at 24000 Hz)");
  EXPECT_EQ(out.info.samplerate, 24000);
  EXPECT_EQ(out.info.channels, 2);
  EXPECT_EQ(out.info.frames, static_cast<sf_count_t>(kSeconds * 24000));
  EXPECT_NEAR(middleLevelDb(out, 0, kLeftIn), 0.0, 0.5);
  EXPECT_NEAR(middleLevelDb(out, 1, kRightIn), 0.0, 0.5);
}

// The file says unity gains; the overrides halve the receiver's output and
// quarter the transmitter's, for process and run alike, and the summary
// names them.
TEST(SettingOverride, OverridesTheFilesValueForOneRun) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "in.wav", 24000, 2, 1.0, {1000.0}, {1500.0});
  const std::string in = (dir / "in.wav").string(), settings = " --settings " + (dir / "s.ini").string();
  const std::string overrides = " --set IN_OUT.RXout=0.5 --set in_out.txout=0.25";
  struct Row {
    const char* name;
    std::string args;
  };
  const std::vector<Row> rows = {
      {"process", "process " + in + " " + (dir / "process.wav").string() + settings + overrides},
      {"run", "run --fast --capture-file " + in + " --playback-file " + (dir / "run.wav").string() +
                  settings + overrides},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CliRun run = runCli(r.args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Where the tone has settled whether it starts at once (process) or
    // three blocks late (run).
    const Recording out(dir / (r.name + std::string(".wav")));
    EXPECT_NEAR(out.levelDb(0, 1000.0, 0.35, 0.55), toDb(0.5), 0.1);
    EXPECT_NEAR(out.levelDb(1, 1500.0, 0.35, 0.55), toDb(0.25), 0.1);
  }
  const CliRun run = runCli(rows[0].args, dir);
  EXPECT_NE(
      run.err.find("settings: " + (dir / "s.ini").string() + " with IN_OUT.RXout=0.5, IN_OUT.TXout=0.25;"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(readText(dir / "s.ini"), kUnitySettings);  // the file itself is not edited
}

TEST(SettingOverride, AnUnknownSettingOrARefusedValueIsOneLineAndNoOutput) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "in.wav", 24000, 2, 0.1, {1000.0});
  struct Row {
    const char* set;
    int exitCode;
    const char* mention;
  };
  const std::vector<Row> rows = {
      {"RX.RXin=1", 1, "no section RX"},
      {"NR.Ordr=5", 1, "NR has no key Ordr (Order, Mu, Delay, Mode, Reduction)"},
      {"NR.Reduction=31", 1, "NR.Reduction takes a whole number from 6 to 30"},
      {"NR.Order=many", 1, "NR.Order takes a whole number from 1 to 50"},
      {"NR.Order=12.5", 1, "NR.Order takes a whole number from 1 to 50"},
      {"NR.Order=51", 1, "NR.Order takes a whole number from 1 to 50"},
      {"IN_OUT.RXout=2", 1, "IN_OUT.RXout takes a number from 0.05 to 1"},
      {"IN_OUT.RXout=0.04", 1, "IN_OUT.RXout takes a number from 0.05 to 1"},
      {"Equaliser.k3=21", 1, "Equaliser.k3 takes a whole number from -20 to 20"},
      {"CLIP.PhLimON=2", 1, "CLIP.PhLimON takes 0 (off) or 1 (on)"},
      {"IN_OUT.RXout", 2, "expected SECTION.KEY=VALUE"},
      {"RXout=1", 2, "expected SECTION.KEY=VALUE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.set);
    const CliRun run = runCli("process " + (dir / "in.wav").string() + " " + (dir / "out.wav").string() +
                                  " --settings " + (dir / "s.ini").string() + " --set " + r.set,
                              dir);
    EXPECT_EQ(run.exitCode, r.exitCode);
    EXPECT_NE(run.err.find(r.mention), std::string::npos) << run.err;
    EXPECT_EQ(lineCount(run.err), r.exitCode == 2 ? 2 : 1) << run.err;  // usage errors add where help is
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// Each recording is processed as if alone (the same bytes as `process IN
// OUT`); one that fails is named and the others are written all the same.
TEST(ProcessIntoFolder, EachRecordingIsIndependentAndAFailureStopsNoOther) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "out");
  writeTones(dir / "a" / "stereo.wav", 24000, 2, 1.0, {1000.0}, {1500.0});
  writeTones(dir / "mono.wav", 44100, 1, 1.0, {1000.0});
  writeText(dir / "junk.wav", "not a recording");
  writeTones(dir / "out" / "here.wav", 24000, 2, 0.2, {1000.0});  // its output would be itself
  const std::string here = readText(dir / "out" / "here.wav");
  const std::string settings = " --settings " + (dir / "s.ini").string() + " --rx nr,notch";

  const CliRun run =
      runCli("process -o " + (dir / "out").string() + " " + (dir / "a" / "stereo.wav").string() + " " +
                 (dir / "junk.wav").string() + " " + (dir / "missing.wav").string() + " " +
                 (dir / "out" / "here.wav").string() + " " + (dir / "mono.wav").string() + settings,
             dir);
  EXPECT_EQ(run.exitCode, 1);
  for (const char* mention :
       {"junk.wav: not a readable audio file", "missing.wav: no such file", "here.wav are the same file",
        "stereo.wav: 24000 frames written", "mono.wav: 44100 frames written", "3 of 5 recordings failed"}) {
    EXPECT_NE(run.err.find(mention), std::string::npos) << mention << "\n" << run.err;
  }
  EXPECT_EQ(names(dir / "out"), (std::vector<std::string>{"here.wav", "mono.wav", "stereo.wav"}));
  EXPECT_EQ(readText(dir / "out" / "here.wav"), here);

  for (const fs::path& in : {dir / "a" / "stereo.wav", dir / "mono.wav"}) {
    SCOPED_TRACE(in.filename().string());
    const CliRun alone =
        runCli("process " + in.string() + " " + (dir / "alone.wav").string() + settings, dir);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(readText(dir / "out" / in.filename()), readText(dir / "alone.wav"));
  }
}

TEST(ProcessIntoFolder, TwoInputsOfOneNameDoNotOverwriteEachOther) {
  TempFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "out");
  writeTones(dir / "a" / "take.wav", 24000, 2, 0.2, {1000.0});
  writeTones(dir / "b" / "take.wav", 24000, 1, 0.2, {1000.0});
  const CliRun run = runCli("process --no-settings -o " + (dir / "out").string() + " " +
                                (dir / "a" / "take.wav").string() + " " + (dir / "b" / "take.wav").string(),
                            dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("b/take.wav: " + (dir / "out" / "take.wav").string() +
                         " is written from another input of this run already"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Recording(dir / "out" / "take.wav").info.channels, 2);  // the first one's
}

// The spectral noise reduction lit from the command line is the same as
// the NR switch lit with the mode set in the settings: the same bytes. Both
// differ from the predictor's output, which a file without the mode gives.
TEST(NoiseReductionMode, Nr2IsTheNrSwitchInTheSpectralModeBitForBit) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  const auto frames = static_cast<std::size_t>(1.5 * 24000);
  std::vector<short> v(frames);
  Noise noise;
  for (std::size_t n = 0; n < frames; ++n)
    v[n] = static_cast<short>(
        std::lround(kAmplitude * std::sin(2 * kPi * 700.0 * n / 24000) + noise.next(3000)));
  writeWav(dir / "in.wav", 1, 24000, v);
  const std::string in = (dir / "in.wav").string(), settings = " --settings " + (dir / "s.ini").string();
  auto process = [&](const std::string& name, const std::string& args) {
    const CliRun run = runCli("process " + in + " " + (dir / name).string() + settings + args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readText(dir / name);
  };
  const std::string nr2 = process("nr2.wav", " --rx nr2");
  const std::string setMode = process("mode.wav", " --set NR.Mode=1 --rx nr");
  const std::string predictor = process("nr.wav", " --rx nr");
  EXPECT_EQ(nr2, setMode);
  EXPECT_NE(nr2, predictor);
}
