// orvane-cli with a named profile (--profile) and recording a live run
// (run --record), as a user runs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Cli.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

// The program in a folder of its own: its settings file, and the profiles
// beside it, are in the test's folder.
fs::path installedCli(const TempFolder& dir) {
  fs::create_directories(dir / "bin");
  const fs::path copy = dir / "bin" / "orvane-cli";
  // The copy lands in a new TempFolder each test, so the target never exists beforehand and
  // fs::copy_file does not throw for an existing file.
  fs::copy_file(cliBinary(), copy);
  return copy;
}

CliRun run(const fs::path& cli, const std::string& arguments, const TempFolder& dir) {
  // Only the program path is quoted here; callers quote their own path arguments, because the
  // whole string goes through the shell and folder names may contain spaces.
  return runShell("'" + cli.string() + "' " + arguments, dir);
}

void writeInput(const fs::path& path, int frames) {
  // Interleaved stereo at 24000 Hz: left samples at even indices, right at odd, so frames = 3 *
  // 24000 gives three seconds.
  std::vector<short> v(2 * frames);
  for (int i = 0; i < frames; ++i) {
    // The left peak is at most 8000 + 3000 = 11000 and the right 6000, both well inside a short,
    // so the casts never wrap.
    v[2 * i] = static_cast<short>(8000 * std::sin(0.26 * i) + 3000 * std::sin(0.9 * i));
    v[2 * i + 1] = static_cast<short>(6000 * std::sin(0.11 * i));
  }
  writeWav(path, 2, 24000, v);
}

const char* kProfile =
    "[IN_OUT]\nRXin=1\nRXout=0.8\nTXin=1\nTXout=1\n"
    "[FILTERS]\nSSBmin=200\nSSBmax=2400\nTXmin=100\nTXmax=3000\nCWmin=400\nCWmax=800\n"
    "[NR]\nOrder=30\nMu=0.3\nDelay=2\n[L_R]\nDSP=1\n";

}  // namespace

TEST(ProfileOption, ProcessAndRunWithAProfileEqualTheSameFileGivenAsSettings) {
  const TempFolder dir;
  const fs::path cli = installedCli(dir);
  fs::create_directories(dir / "bin" / "profiles");
  const fs::path profile = dir / "bin" / "profiles" / "Contest 40m.ini";
  writeText(profile, kProfile);
  // These gains differ from the profile's, so if --profile fell back to this file its output would
  // match p3 below instead of differing from it.
  writeText(dir / "bin" / "Settings.ini", "[IN_OUT]\nRXin=0.1\nRXout=1\n");  // not what the profile says
  writeInput(dir / "in.wav", 3 * 24000);
  const std::string in = "'" + (dir / "in.wav").string() + "'";
  auto out = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
  struct Case {
    std::string byName, byFile;
  } cases[] = {
      {"process " + in + " " + out("p1.wav") + " --rx nr --profile 'Contest 40m'",
       "process " + in + " " + out("p2.wav") + " --rx nr --settings '" + profile.string() + "'"},
      {"run --capture-file " + in + " --playback-file " + out("r1.wav") + " --fast --profile 'Contest 40m'",
       "run --capture-file " + in + " --playback-file " + out("r2.wav") + " --fast --settings '" +
           profile.string() + "'"},
  };
  // Each case runs the profile by name and the same file through --settings; ASSERT stops at the
  // first failing run and prints its stderr.
  for (const Case& c : cases) {
    const CliRun byName = run(cli, c.byName, dir);
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    const CliRun byFile = run(cli, c.byFile, dir);
    ASSERT_EQ(byFile.exitCode, 0) << byFile.err;
  }
  // readText compares the whole written files byte for byte, headers included.
  EXPECT_EQ(readText(dir / "p1.wav"), readText(dir / "p2.wav"));
  EXPECT_EQ(readText(dir / "r1.wav"), readText(dir / "r2.wav"));
  // ... and the profile, not the program's settings file, made them.
  ASSERT_EQ(run(cli, "process " + in + " " + out("p3.wav") + " --rx nr", dir).exitCode, 0);
  // p3 is made from the program's own Settings.ini, so it differing from p1 shows the profile, not
  // that file, drove the first runs.
  EXPECT_NE(readText(dir / "p1.wav"), readText(dir / "p3.wav"));
  // Settings.ini is byte-identical afterwards: no run in this test wrote back to it.
  EXPECT_EQ(readText(dir / "bin" / "Settings.ini"), "[IN_OUT]\nRXin=0.1\nRXout=1\n");
}

TEST(ProfileOption, AMissingBadOrDamagedProfileIsOneLine) {
  const TempFolder dir;
  const fs::path cli = installedCli(dir);
  fs::create_directories(dir / "bin" / "profiles");
  // The text ends inside an unclosed section header, like a file cut off partway through.
  writeText(dir / "bin" / "profiles" / "Cut.ini", "[IN_OUT]\nRXin=1\nRXout=1\n[FILT");
  writeInput(dir / "in.wav", 24000);
  const std::string process =
      "process '" + (dir / "in.wav").string() + "' '" + (dir / "o.wav").string() + "' ";
  struct Case {
    std::string arguments;
    int exitCode;
    const char* mentions;
  } cases[] = {
      {process + "--profile Nope", 1, "Nope"},
      {process + "--profile ../Settings", 1, "/"},
      {process + "--profile Cut", 0, "missing"},
      {process + "--profile Cut --settings x.ini", 2, "--settings"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(cli, c.arguments, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.arguments << "\n" << r.err;
    // One line about the profile (a successful process adds its summary).
    if (c.exitCode != 2) {
      // A failure prints exactly one line; a successful process prints the profile line plus its
      // summary, so two. Exit-2 cases are not counted.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exitCode == 0 ? 2 : 1) << r.err;
    }
  }
}

TEST(RecordOption, ALiveRunRecordsWhatItPlaysAndTheCapture) {
  const TempFolder dir;
  // Ten blocks of 2048 frames.
  writeInput(dir / "in.wav", 10 * 2048);
  const CliRun r =
      runCli("run --no-settings --capture-file '" + (dir / "in.wav").string() + "' --playback-file '" +
                 (dir / "played.wav").string() + "' --record '" + (dir / "rec.flac").string() +
                 "' --record-capture '" + (dir / "cap.flac").string() + "'",
             dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("rec.flac"), std::string::npos) << r.err;
  SF_INFO info;
  const std::vector<short> recorded = readWav(dir / "rec.flac", info);
  // Only the .flac ending in the path asks for FLAC, so the written format must follow the
  // extension.
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  const std::vector<short> played = readWav(dir / "played.wav");
  const std::vector<short> capture = readWav(dir / "cap.flac");
  const std::vector<short> in = readWav(dir / "in.wav");
  // Playback: two silent queued blocks, then what the road sent.
  const std::size_t queued = 2 * 2 * 2048;
  // Keeps std::equal over played's tail from reading past the end of recorded.
  ASSERT_GE(recorded.size() + queued, played.size());
  // The recording holds what the loop sent, without the two queued silent blocks that start the
  // played file.
  EXPECT_TRUE(std::equal(played.begin() + queued, played.end(), recorded.begin()));
  // The capture: the loop's first, silent, block, then the input.
  ASSERT_GE(capture.size(), in.size() + 2 * 2048);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), capture.begin() + 2 * 2048));
}

TEST(RecordOption, ARecordingThatCannotStartStopsTheRunBeforeItBegins) {
  const TempFolder dir;
  // "plain" is a regular file, so no path beneath it can be created.
  writeText(dir / "plain", "x");
  const CliRun r = runCli(
      "run --no-settings --virtual --seconds 1 --record '" + (dir / "plain" / "r.wav").string() + "'", dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("plain"), std::string::npos) << r.err;
  // A single line means the run stopped before announcing its devices or starting the virtual
  // device.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}
