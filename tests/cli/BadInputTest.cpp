// orvane-cli with inputs a user gets wrong: every bad case ends with one
// line and exit code 1 (2 for usage), replaces nothing that is not ours,
// destroys no input and leaves no temporary behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Cli.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

void writeTone(const fs::path& p, int frames, double hz) {
  std::vector<short> v(2 * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = v[2 * i + 1] = static_cast<short>(std::lround(9000 * std::sin(2 * M_PI * hz * i / 24000.0)));
  }
  writeWav(p, 2, 24000, v);
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

const char* kSettings = "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\n";

}  // namespace

TEST(BadInput, EachIsOneLineAndLeavesEveryFileAsItWas) {
  TempFolder dir;
  const std::string d = dir.path().string() + "/";
  writeTone(dir / "in.wav", 24000, 700);
  const std::string input = readText(dir / "in.wav");
  writeText(dir / "s.ini", kSettings);
  writeText(dir / "big.ini", std::string(2 << 20, '#'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
  fs::create_symlink(dir / "in.wav", dir / "soft.wav");
  const std::string s = " --settings " + d + "s.ini";

  struct Row {
    std::string args;
    int exitCode;
    std::string mention;
  };
  const std::vector<Row> rows = {
      {"process " + d + "in.wav " + d + "o.wav --settings " + d + "typo.ini", 1, "typo.ini"},
      {"process " + d + "in.wav " + d + "o.wav --settings /dev/zero", 1, "not a regular file"},
      {"process " + d + "in.wav " + d + "o.wav --settings " + d + "big.ini", 1, "1 MiB"},
      {"process " + d + "in.wav " + d + "fifo" + s, 1, "FIFO"},
      {"process " + d + "in.wav /dev/full" + s, 1, "/dev/full"},
      {"process " + d + "in.wav " + d + "in.wav" + s, 1, "same file"},
      {"process " + d + "in.wav " + d + "hard.wav" + s, 1, "same file"},
      {"process " + d + "soft.wav " + d + "in.wav" + s, 1, "same file"},
      {"run --fast --capture-file " + d + "in.wav --playback-file " + d + "hard.wav" + s, 1, "same file"},
      {"settings /dev/zero", 1, "not a regular file"},
      {"settings " + d + "s.ini --write /dev/null", 1, "/dev/null"},
      {"run --virtual --seconds nan" + s, 2, "nan"},
      {"run --virtual --seconds -1" + s, 2, "-1"},
      {"proces " + d + "in.wav " + d + "o.wav", 2, "unknown command 'proces'"},
  };
  const std::vector<std::string> before = names(dir.path());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    const CliRun run = runCli(r.args, dir);
    EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
    EXPECT_NE(run.err.find(r.mention), std::string::npos) << run.err;
    EXPECT_LE(lines(run.err), r.exitCode == 2 ? 2 : 1) << run.err;  // usage errors add where help is
    // Nothing new, nothing replaced, the input intact.
    std::vector<std::string> now = names(dir.path());
    now.erase(
        std::remove_if(now.begin(), now.end(), [](const std::string& n) { return n.rfind("std", 0) == 0; }),
        now.end());
    EXPECT_EQ(now, before);
    EXPECT_EQ(readText(dir / "in.wav"), input);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "soft.wav"));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(BadInput, AFileWithNoKnownSectionIsNamedInAWarningAndTheRunSaysWhatItDid) {
  TempFolder dir;
  writeTone(dir / "in.wav", 5000, 700);
  // UTF-16 text of a real section reads as none of ours.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[NB]\r\nNBLevel=5\r\n")) utf16 += std::string{c, '\0'};
  writeText(dir / "utf16.ini", utf16);
  writeText(dir / "good.ini", kSettings);

  const CliRun odd = runCli("process " + (dir / "in.wav").string() + " " + (dir / "a.wav").string() +
                                " --settings " + (dir / "utf16.ini").string(),
                            dir);
  EXPECT_EQ(odd.exitCode, 0) << odd.err;
  EXPECT_NE(odd.err.find("utf16.ini holds none of the known sections"), std::string::npos) << odd.err;
  EXPECT_NE(odd.err.find("settings: the missing-file values"), std::string::npos) << odd.err;

  const CliRun good = runCli("process " + (dir / "in.wav").string() + " " + (dir / "b.wav").string() +
                                 " --settings " + (dir / "good.ini").string() + " --rx notch,cw --swap-out",
                             dir);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.err, "orvane-cli: " + (dir / "b.wav").string() + ": 5000 frames written; settings: " +
                          (dir / "good.ini").string() + "; switches lit: notch,cw,swap-out\n");
}

// A link at the output is followed: the file it points to is replaced in
// its own folder, and the link stays.
TEST(BadInput, AnOutputLinkIsFollowed) {
  TempFolder dir;
  writeTone(dir / "in.wav", 5000, 700);
  fs::create_directories(dir / "elsewhere");
  writeText(dir / "elsewhere" / "target.wav", "old");
  fs::create_symlink(dir / "elsewhere" / "target.wav", dir / "out.wav");
  const CliRun run = runCli(
      "process " + (dir / "in.wav").string() + " " + (dir / "out.wav").string() + " --no-settings", dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "out.wav"));
  EXPECT_GT(fs::file_size(dir / "elsewhere" / "target.wav"), 20000u);
  EXPECT_EQ(names(dir / "elsewhere"), std::vector<std::string>{"target.wav"});
}

// Interrupted mid-way, process leaves nothing: not the output, not a
// temporary (the output is an unnamed file until it is complete).
TEST(BadInput, ASignalDuringProcessLeavesNoFile) {
  TempFolder dir;
  writeTone(dir / "in.wav", 24000 * 600, 700);  // ten minutes: several seconds of work
  struct Row {
    const char* signal;
    int exitCode;
  };
  for (const Row& r : {Row{"INT", 130}, Row{"TERM", 143}, Row{"KILL", 137}}) {
    SCOPED_TRACE(r.signal);
    const CliRun run = runCli("process " + (dir / "in.wav").string() + " " + (dir / "out.wav").string() +
                                  " --no-settings --rx notch,nr",
                              dir, std::string("timeout --preserve-status -s ") + r.signal + " 0.5 ");
    EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"in.wav", "stderr.txt", "stdout.txt"}));
  }
}

// Each run has its own temporary: the file two runs write ends up as one
// whole run's recording, never one run's header over the other's audio.
TEST(BadInput, TwoRunsIntoOnePlaybackFileNeverMix) {
  TempFolder dir;
  writeTone(dir / "a.wav", 24000 * 20, 500);
  writeTone(dir / "b.wav", 24000 * 20, 1500);
  const std::string bin = std::string(ORVANE_BINARY_DIR) + "/src/orvane-cli";
  auto runInto = [&](const char* in, const std::string& out) {
    return bin + " run --fast --no-settings --capture-file " + (dir / in).string() + " --playback-file " +
           out + " 2>/dev/null";
  };
  ASSERT_EQ(std::system((runInto("a.wav", (dir / "alone-a.wav").string()) + " && " +
                         runInto("b.wav", (dir / "alone-b.wav").string()))
                            .c_str()),
            0);
  const std::string shared = (dir / "shared.wav").string();
  ASSERT_EQ(std::system((runInto("a.wav", shared) + " & " + runInto("b.wav", shared) + "; wait").c_str()), 0);
  const std::string got = readText(shared);
  EXPECT_TRUE(got == readText(dir / "alone-a.wav") || got == readText(dir / "alone-b.wav"));
  EXPECT_EQ(names(dir.path()).size(), 5u);
}
