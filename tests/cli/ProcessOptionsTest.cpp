// orvane-cli process options beyond one file in, one file out: settings
// overridden for one run with --set, and several recordings into a folder
// with -o.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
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

const char* kUnitySettings =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nCWmin=400\nCWmax=900\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\n";

constexpr double kAmplitude = 8000.0;

// In-band tones: 1000 Hz on the left, 1500 Hz on the right.
void writeTones(const fs::path& p, int rate, int channels, double seconds = 1.0) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<short> v(frames * static_cast<std::size_t>(channels));
  for (std::size_t n = 0; n < frames; ++n) {
    v[n * channels] = static_cast<short>(std::lround(kAmplitude * std::sin(2 * kPi * 1000.0 * n / rate)));
    if (channels == 2)
      v[n * 2 + 1] = static_cast<short>(std::lround(kAmplitude * std::sin(2 * kPi * 1500.0 * n / rate)));
  }
  writeWav(p, channels, rate, v);
}

// Level in dB of a tone in one channel of a 24000 Hz stereo file made from
// a one-second recording, over a stretch where the tone has settled whether
// it starts at once (`process`) or three blocks late (`run`).
double levelDb(const fs::path& p, int channel, double hz) {
  SF_INFO info;
  const std::vector<short> s = readWav(p, info);
  std::vector<double> y;
  for (sf_count_t n = 8192; n < 22000 && n < info.frames; ++n) y.push_back(s[n * 2 + channel]);
  return toDb(fitAmplitude(y, hz, 8192) / kAmplitude);
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

// The file says unity gains; the overrides halve the receiver's output and
// quarter the transmitter's, for process and run alike, and the summary
// names them.
TEST(SettingOverride, OverridesTheFilesValueForOneRun) {
  TempFolder dir;
  writeText(dir / "s.ini", kUnitySettings);
  writeTones(dir / "in.wav", 24000, 2);
  const std::string in = (dir / "in.wav").string(), settings = " --settings " + (dir / "s.ini").string();
  const std::string overrides = " --set IN_OUT.RXout=0.5 --set in_out.txout=0.25";
  struct Row {
    const char* name;
    std::string args;
  };
  const std::vector<Row> rows = {
      {"process", "process " + in + " " + (dir / "p.wav").string() + settings + overrides},
      {"run", "run --fast --capture-file " + in + " --playback-file " + (dir / "r.wav").string() + settings +
                  overrides},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CliRun run = runCli(r.args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path out = dir / (r.name[0] + std::string(".wav"));
    EXPECT_NEAR(levelDb(out, 0, 1000.0), toDb(0.5), 0.1);
    EXPECT_NEAR(levelDb(out, 1, 1500.0), toDb(0.25), 0.1);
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
  writeTones(dir / "in.wav", 24000, 2, 0.1);
  struct Row {
    const char* set;
    int exitCode;
    const char* mention;
  };
  const std::vector<Row> rows = {
      {"RX.RXin=1", 1, "no section RX"},
      {"NR.Ordr=5", 1, "NR has no key Ordr (Order, Mu, Delay)"},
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
    EXPECT_EQ(lines(run.err), r.exitCode == 2 ? 2 : 1) << run.err;  // usage errors add where help is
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
  writeTones(dir / "a" / "stereo.wav", 24000, 2);
  writeTones(dir / "mono.wav", 44100, 1);
  writeText(dir / "junk.wav", "not a recording");
  writeTones(dir / "out" / "here.wav", 24000, 2, 0.2);  // its output would be itself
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

  for (const char* name : {"stereo.wav", "mono.wav"}) {
    SCOPED_TRACE(name);
    const fs::path in = name == std::string("stereo.wav") ? dir / "a" / name : dir / name;
    const CliRun alone =
        runCli("process " + in.string() + " " + (dir / "alone.wav").string() + settings, dir);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(readText(dir / "out" / name), readText(dir / "alone.wav"));
  }
}

TEST(ProcessIntoFolder, TwoInputsOfOneNameDoNotOverwriteEachOther) {
  TempFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "out");
  writeTones(dir / "a" / "take.wav", 24000, 2, 0.2);
  writeTones(dir / "b" / "take.wav", 24000, 1, 0.2);
  const CliRun run = runCli("process --no-settings -o " + (dir / "out").string() + " " +
                                (dir / "a" / "take.wav").string() + " " + (dir / "b" / "take.wav").string(),
                            dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("b/take.wav: " + (dir / "out" / "take.wav").string() +
                         " is written from another input of this run already"),
            std::string::npos)
      << run.err;
  SF_INFO info;
  readWav(dir / "out" / "take.wav", info);
  EXPECT_EQ(info.channels, 2);  // the first one's
}
