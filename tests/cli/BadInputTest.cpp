// orvane-cli with inputs a user gets wrong, end to end through the real
// program: every case ends with the exit code and the lines it should, and
// leaves every file as it should — nothing replaced that is not ours, no
// input destroyed, no temporary left behind, outputs only where a run
// succeeded.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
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

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

// Everything under `dir`, by relative path: a regular file's contents, a
// link's target, or the kind of thing it is.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[name] = "file " + readText(e.path());
    } else if (e.is_fifo()) {
      files[name] = "fifo";
    } else if (e.is_directory()) {
      files[name] = "folder";
    } else {
      files[name] = "other";
    }
  }
  return files;
}

std::size_t wavFrames(const fs::path& p) {
  SF_INFO info;
  const std::vector<short> v = readWav(p, info);
  return v.empty() ? 0 : static_cast<std::size_t>(info.frames);
}

const char* kSettings = "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\n";

// The files a row starts from, fresh for every row.
void makeFixture(const fs::path& d) {
  writeTone(d / "in.wav", 24000, 700);
  fs::create_hard_link(d / "in.wav", d / "hard.wav");
  fs::create_symlink(d / "in.wav", d / "soft.wav");
  writeText(d / "s.ini", kSettings);
  writeText(d / "big.ini", std::string(2 << 20, '#'));
  // A real section in UTF-16, as a Windows editor saves "Unicode".
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[NB]\r\nNBLevel=5\r\n")) utf16 += std::string{c, '\0'};
  writeText(d / "utf16.ini", utf16);
  writeText(d / "unrelated.ini", "[Colours]\nBackground=blue\n");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
  fs::create_directories(d / "elsewhere");
  writeText(d / "elsewhere" / "target.wav", "old");
  fs::create_symlink(d / "elsewhere" / "target.wav", d / "out-link.wav");
  // A recorder that died after 2 s of a 14 s recording: the header still
  // promises 14 s.
  writeTone(d / "cut.wav", 14 * 24000, 440);
  fs::resize_file(d / "cut.wav", fs::file_size(d / "cut.wav") - 12 * 24000 * 4);
  // A recorder that died before it wrote the data chunk's length: 0, with
  // a second of audio after it.
  std::string noLength = readText(d / "in.wav");
  noLength.replace(noLength.find("data") + 4, 4, std::string(4, '\0'));
  writeText(d / "no-length.wav", noLength);
  writeWav(d / "empty.wav", 2, 24000, {});
  writeWav(d / "slow.wav", 1, 1, std::vector<short>(80, 1000));
  writeTone(d / "a.wav", 20 * 24000, 500);
  writeTone(d / "b.wav", 20 * 24000, 1500);
  // Sound systems without hardware: one silent device, or none at all.
  writeText(d / "one-device.conf", "pcm.!default { type null }\n");
  writeText(d / "no-device.conf", "pcm.!default { type hw card 99 }\n");
}

struct Row {
  const char* what;
  // A shell script: $CLI is the program, $D the row's fixture folder, $L
  // the folder of a ten-minute recording.
  std::string script;
  int exitCode;
  // stderr, line by line: each line holds its text.
  std::vector<std::string> err;
  // What in $D may be new or different afterwards; everything else stays
  // exactly as it was, and nothing else appears.
  std::vector<std::string> changed = {};
  std::function<void(const fs::path&)> check = {};
};

const std::string kProcess = "$CLI process --settings $D/s.ini ";
const std::string kFastRun = "$CLI run --fast --settings $D/s.ini ";
const std::string kUsage = "Run with --help for more information.";

std::vector<Row> rows() {
  return {
      {"a named settings file that is not there",
       "$CLI process $D/in.wav $D/o.wav --settings $D/typo.ini",
       1,
       {"typo.ini: no such settings file"}},
      {"settings from a device",
       "$CLI process $D/in.wav $D/o.wav --settings /dev/zero",
       1,
       {"'/dev/zero': not a regular file"}},
      {"a settings file far too large",
       "$CLI process $D/in.wav $D/o.wav --settings $D/big.ini",
       1,
       {"big.ini': larger than 1 MiB"}},
      {"a settings file with none of the known sections",
       "$CLI process $D/in.wav $D/o.wav --settings $D/unrelated.ini",
       0,
       {"unrelated.ini holds none of the known sections",
        "settings: the missing-file values; switches lit: none"},
       {"o.wav"}},
      {"a UTF-16 settings file is read, and written back in UTF-16",
       "$CLI settings $D/utf16.ini --write $D/utf16.ini >$D/shown.txt",
       0,
       {},
       {"utf16.ini", "shown.txt"},
       [](const fs::path& d) {
         EXPECT_TRUE(std::regex_search(readText(d / "shown.txt"), std::regex("NBLevel +5 ")));
         const std::string bytes = readText(d / "utf16.ini");
         ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
         std::string text;
         for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
           EXPECT_EQ(bytes[i + 1], '\0') << "unit " << i / 2 << " is beyond ASCII";
           text += bytes[i];
         }
         EXPECT_EQ(text.substr(0, 17), "[NB]\r\nNBLevel=5\r\n");
         EXPECT_NE(text.find("\r\n[IN_OUT]\r\n"), std::string::npos) << text;
       }},
      {"settings shown from a device", "$CLI settings /dev/zero", 1, {"'/dev/zero': not a regular file"}},
      {"settings written onto a device", "$CLI settings $D/s.ini --write /dev/null", 1, {"/dev/null"}},

      {"output into a FIFO",
       kProcess + "$D/in.wav $D/fifo",
       1,
       {"fifo: a FIFO, not a regular file; left as it is"}},
      {"output onto a full device", kProcess + "$D/in.wav /dev/full", 1, {"/dev/full"}},
      {"output into /dev/null", kProcess + "$D/in.wav /dev/null", 0, {"/dev/null: 24000 frames written"}},
      {"output through a link: the file it points to is replaced, the link stays",
       kProcess + "$D/in.wav $D/out-link.wav",
       0,
       {"out-link.wav: 24000 frames written"},
       {"elsewhere/target.wav"},
       [](const fs::path& d) { EXPECT_EQ(wavFrames(d / "elsewhere" / "target.wav"), 24000u); }},

      {"output is the input", kProcess + "$D/in.wav $D/in.wav", 1, {"same file"}},
      {"output is the input through a hard link", kProcess + "$D/in.wav $D/hard.wav", 1, {"same file"}},
      {"input is the output through a symbolic link", kProcess + "$D/soft.wav $D/in.wav", 1, {"same file"}},
      {"playback file is the capture file through a hard link",
       kFastRun + "--capture-file $D/in.wav --playback-file $D/hard.wav",
       1,
       {"same file"}},
      {"playback file is the capture file through a symbolic link",
       kFastRun + "--capture-file $D/in.wav --playback-file $D/soft.wav",
       1,
       {"same file"}},

      // Interrupted while writing: the output is an unnamed file until it is
      // complete, so not even kill -9 leaves anything.
      {"Ctrl-C during process",
       "timeout --preserve-status -s INT 0.5 $CLI process --no-settings --rx notch,nr $L/long.wav $D/o.wav",
       130,
       {}},
      {"SIGTERM during process",
       "timeout --preserve-status -s TERM 0.5 $CLI process --no-settings --rx notch,nr $L/long.wav $D/o.wav",
       143,
       {}},
      {"SIGKILL during process",
       "timeout --preserve-status -s KILL 0.5 $CLI process --no-settings --rx notch,nr $L/long.wav $D/o.wav",
       137,
       {"Killed"}},  // the shell's word for it

      // The output fills up a few blocks in (a file size limit): the run
      // ends with one line on either thread count, the worker thread ended
      // (a hang would end in timeout's 124).
      {"the output filling up mid-way, one thread",
       "trap '' XFSZ; ulimit -f 64; timeout 60 " + kProcess +
           "--rx notch,nr --tx cmpr,clip --threads 1 $L/long.wav $D/o.wav",
       1,
       {"o.wav: write failed"}},
      {"the output filling up mid-way, two threads",
       "trap '' XFSZ; ulimit -f 64; timeout 60 " + kProcess +
           "--rx notch,nr --tx cmpr,clip --threads 2 $L/long.wav $D/o.wav",
       1,
       {"o.wav: write failed"}},

      {"a recording cut short",
       kProcess + "$D/cut.wav $D/o.wav",
       0,
       {"cut.wav: cut short: the header promises 336000 frames (14.00 s), the file holds 48000 (2.00 s); "
        "processed what was read",
        "o.wav: 48000 frames written"},
       {"o.wav"},
       [](const fs::path& d) { EXPECT_EQ(wavFrames(d / "o.wav"), 48000u); }},

      {"a recording whose data chunk leaves audio unread",
       kProcess + "$D/no-length.wav $D/o.wav",
       0,
       {"no-length.wav: the data chunk says 0 frames, but 96000 bytes (24000 frames) follow it; they were "
        "not "
        "read; processed what was read",
        "o.wav: 0 frames written"},
       {"o.wav"}},
      {"a capture file cut short",
       kFastRun + "--capture-file $D/cut.wav --playback-file $D/o.wav",
       0,
       {"cut.wav: cut short: the header promises 336000 frames (14.00 s), the file holds 48000 (2.00 s); "
        "running on what was read",
        "running on", "blocks; overruns"},
       {"o.wav"}},
      {"a capture file without frames",
       kFastRun + "--capture-file $D/empty.wav --playback-file $D/o.wav",
       1,
       {"empty.wav: holds no frames; nothing to run on"}},

      // Each run has its own temporary: the file two runs write ends up as
      // one whole run's recording, never one run's header over the other's
      // audio.
      {"two runs into one playback file",
       kFastRun + "--capture-file $D/a.wav --playback-file $D/alone-a.wav && " + kFastRun +
           "--capture-file $D/b.wav --playback-file $D/alone-b.wav || exit 9\n" + kFastRun +
           "--capture-file $D/a.wav --playback-file $D/shared.wav & a=$!\n" + kFastRun +
           "--capture-file $D/b.wav --playback-file $D/shared.wav; b=$?\nwait $a && exit $b",
       0,
       // Each run names its devices and ends with its summary; the last two
       // run side by side, so their lines may interleave.
       {"running on", "blocks; overruns", "running on", "blocks; overruns",
        "orvane-cli: ", "orvane-cli: ", "orvane-cli: ", "orvane-cli: "},
       {"alone-a.wav", "alone-b.wav", "shared.wav"},
       [](const fs::path& d) {
         const std::string shared = readText(d / "shared.wav");
         EXPECT_TRUE(shared == readText(d / "alone-a.wav") || shared == readText(d / "alone-b.wav"));
         EXPECT_NE(readText(d / "alone-a.wav"), readText(d / "alone-b.wav"));
       }},

      // Small holes: each would run on something other than what was meant,
      // or hang.
      {"an empty settings file name",
       kProcess + "$D/in.wav $D/o.wav --settings ''",
       2,
       {"--settings", kUsage}},
      {"an empty test tone", kProcess + "$D/in.wav $D/o.wav --test-tone ''", 2, {"--test-tone", kUsage}},
      {"a FIFO with no writer as input",
       "timeout 20 " + kProcess + "$D/fifo $D/o.wav",
       1,
       {"fifo: a FIFO, not a regular file"}},
      {"a FIFO among the inputs of -o",
       "mkdir $D/out && timeout 20 " + kProcess + "-o $D/out $D/fifo $D/in.wav",
       1,
       {"fifo: a FIFO, not a regular file", "out/in.wav: 24000 frames written", "1 of 2 recordings failed"},
       {"out", "out/in.wav"}},
      {"a device as input", "timeout 20 " + kProcess + "/dev/zero $D/o.wav", 1, {"/dev/zero: a device"}},
      {"a recording at 1 Hz",
       "timeout 20 " + kProcess + "$D/slow.wav $D/o.wav",
       1,
       {"slow.wav: a sample rate of 1 Hz, below the lowest taken (1000 Hz)"}},
      {"spaces around --set values are taken alike",
       kProcess + "$D/in.wav $D/o.wav --set 'NOTCH.Mu= 0.5' --set ' notch.mu = 0.4 '",
       0,
       {"s.ini with NOTCH.Mu=0.5, NOTCH.Mu=0.4; switches lit: none"},
       {"o.wav"}},
      {"an output of /dev/stdout on a pipe is written straight into",
       kProcess + "$D/in.wav /dev/stdout | cat >$D/piped.wav",
       0,
       {"/dev/stdout: 24000 frames written"},
       {"piped.wav"},
       [](const fs::path& d) {
         SF_INFO info;
         const std::vector<short> v = readWav(d / "piped.wav", info);
         EXPECT_EQ(info.channels, 2);
         EXPECT_EQ(info.samplerate, 24000);
         EXPECT_EQ(v.size(), 2u * 24000u);
       }},

      {"--seconds nan", "$CLI run --virtual --no-settings --seconds nan", 2, {"got 'nan'", kUsage}},
      {"--seconds -1", "$CLI run --virtual --no-settings --seconds -1", 2, {"got '-1'", kUsage}},
      {"a mistyped command", "$CLI proces $D/in.wav $D/o.wav", 2, {"unknown command 'proces'"}},
      {"a mistyped switch",
       kProcess + "$D/in.wav $D/o.wav --rx notch,nbb",
       2,
       {"unknown receive switch 'nbb'", kUsage}},
      {"a test tone out of range", kProcess + "$D/in.wav $D/o.wav --test-tone 9000", 2, {"'9000'", kUsage}},
      {"a thread count other than 1 or 2",
       kProcess + "$D/in.wav $D/o.wav --threads 3",
       2,
       {"--threads", kUsage}},
      {"a thread count that is no number",
       kProcess + "$D/in.wav $D/o.wav --threads two",
       2,
       {"--threads", kUsage}},
      {"a capture device that does not exist",
       "ALSA_CONFIG_PATH=$D/one-device.conf $CLI run --no-settings --input-device 5 --seconds 0.2",
       1,
       {"no capture device 5 (1 available"}},
      {"a capture device by a name no device has",
       "ALSA_CONFIG_PATH=$D/one-device.conf $CLI run --no-settings --input-device 'USB Audio CODEC' "
       "--seconds 0.2",
       2,
       {"orvane-cli: --input-device: no capture device named 'USB Audio CODEC' (orvane-cli devices lists "
        "them)"}},
      {"both devices by name",
       "ALSA_CONFIG_PATH=$D/one-device.conf $CLI run --no-settings --input-device default --output-device "
       "default "
       "--seconds 0.2",
       0,
       {"running on capture: default (ALSA); playback: default (ALSA)", " blocks; overruns "}},
      {"a playback device named where there is none",
       "ALSA_CONFIG_PATH=$D/no-device.conf $CLI run --no-settings --output-device 0 --seconds 0.2",
       1,
       {"no playback device 0 (none found"}},
      // The slider moves in steps of 0.001 from 0.001: a peak of 0.001 x 32767
      // through the receive chain's unity gains.
      {"a test tone below the amplitude slider's step",
       kProcess + "$D/in.wav $D/o.wav --test-tone 1000:0.0004",
       0,
       {"--test-tone: amplitude 0.0004 is below the slider's smallest step of 0.001; using 0.001",
        "o.wav: 24000 frames written"},
       {"o.wav"},
       [](const fs::path& d) {
         const std::vector<short> v = readWav(d / "o.wav");
         short peak = 0;
         for (std::size_t i = 2 * 4096; i < v.size(); i += 2) peak = std::max<short>(peak, std::abs(v[i]));
         EXPECT_NEAR(peak, 33, 5);
       }},
  };
}

// Runs one row in a fresh fixture and checks its exit code, its lines and
// every file. `prepare` adjusts the fixture first; `variables` go in front
// of the script.
void expectRow(const Row& r, const fs::path& longFolder, const std::function<void(const fs::path&)>& prepare,
               const std::string& variables = "") {
  SCOPED_TRACE(r.what);
  TempFolder d, logs;
  makeFixture(d);
  if (prepare) prepare(d);
  const std::map<std::string, std::string> before = snapshot(d);
  const std::string longInput = readText(longFolder / "long.wav");
  const CliRun run = runCliScript(
      r.script, logs, "D='" + d.path().string() + "' L='" + longFolder.string() + "' " + variables);

  EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
  const std::vector<std::string> err = lines(run.err);
  EXPECT_EQ(err.size(), r.err.size()) << run.err;
  for (std::size_t i = 0; i < std::min(err.size(), r.err.size()); ++i) {
    EXPECT_NE(err[i].find(r.err[i]), std::string::npos) << "line " << i + 1 << ": " << err[i];
  }

  const std::map<std::string, std::string> after = snapshot(d);
  for (const auto& [name, state] : before) {
    const bool mayChange = std::find(r.changed.begin(), r.changed.end(), name) != r.changed.end();
    if (!mayChange) {
      EXPECT_TRUE(after.count(name) && after.at(name) == state) << name << " changed";
    }
  }
  for (const auto& [name, state] : after) {
    EXPECT_TRUE(before.count(name) || std::find(r.changed.begin(), r.changed.end(), name) != r.changed.end())
        << name << " appeared";
  }
  for (const std::string& name : r.changed) EXPECT_TRUE(after.count(name)) << name << " is missing";
  if (r.check) r.check(d);

  if (r.script.find("$L") != std::string::npos) {
    EXPECT_TRUE(readText(longFolder / "long.wav") == longInput) << "the input changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(longFolder), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Several seconds of work, so that a signal lands mid-way.
const TempFolder& longRecording() {
  static const TempFolder* folder = [] {
    auto* f = new TempFolder;
    writeTone(*f / "long.wav", 24000 * 600, 700);
    return f;
  }();
  return *folder;
}

// Rows run as an ordinary user (root's rights ignore permission bits), with
// a copy of the program in a folder that user cannot write.
std::vector<Row> ordinaryUserRows() {
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  return {
      {"an output the user may not write",
       as + "$CLI process --no-settings $D/in.wav $D/protected.wav",
       1,
       {"protected.wav: Permission denied"}},
      {"an output in -o DIR the user may not write",
       as + "$CLI process --no-settings -o $D/out $D/in.wav",
       1,
       {"in.wav: Permission denied"}},
      {"settings written onto a file the user may not write",
       as + "$CLI settings $D/s.ini --write $D/protected.ini",
       1,
       {"protected.ini: Permission denied"}},
      {"settings without a file creates no folder",
       "XDG_CONFIG_HOME=$D/config HOME=$D " + as + "$CLI settings",
       0,
       {}},
      {"a playback file the user may not write",
       as + "$CLI run --fast --no-settings --capture-file $D/in.wav --playback-file $D/protected.wav",
       1,
       {"protected.wav: Permission denied"}},
  };
}

}  // namespace

// BADINPUT_ROWS=text runs only the rows whose description holds it.
bool selected(const Row& r) {
  const char* only = std::getenv("BADINPUT_ROWS");
  return only == nullptr || std::string(r.what).find(only) != std::string::npos;
}

TEST(BadInput, EachEndsAsItShouldAndLeavesEveryFileAsItShould) {
  for (const Row& r : rows()) {
    if (selected(r)) expectRow(r, longRecording(), nullptr);
  }
}

TEST(BadInput, AsAnOrdinaryUserEachEndsAsItShould) {
  if (::getuid() != 0 || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) {
    GTEST_SKIP() << "needs root and setpriv to act as an ordinary user";
  }
  TempFolder bin;
  fs::permissions(bin.path(), fs::perms(0755));
  fs::copy_file(cliBinary(), bin / "orvane-cli");
  for (const Row& r : ordinaryUserRows()) {
    if (!selected(r)) continue;
    expectRow(
        r, longRecording(),
        [](const fs::path& d) {
          fs::create_directories(d / "out");
          writeText(d / "out" / "in.wav", "mine");
          writeText(d / "protected.wav", "mine");
          writeText(d / "protected.ini", "[NB]\nNBLevel=3\n");
          for (const fs::path& p : {d, d / "out"}) fs::permissions(p, fs::perms::all);
          for (const fs::path& p : {d / "out" / "in.wav", d / "protected.wav", d / "protected.ini"}) {
            fs::permissions(p, fs::perms(0444));
          }
        },
        "CLI='" + (bin / "orvane-cli").string() + "'");
  }
}

TEST(BadInput, ASuccessfulProcessSaysWhatItDidInOneLine) {
  TempFolder dir;
  writeTone(dir / "in.wav", 5000, 700);
  writeText(dir / "good.ini", kSettings);
  const CliRun good = runCli("process " + (dir / "in.wav").string() + " " + (dir / "b.wav").string() +
                                 " --settings " + (dir / "good.ini").string() + " --rx notch,cw --swap-out",
                             dir);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.err, "orvane-cli: " + (dir / "b.wav").string() + ": 5000 frames written; settings: " +
                          (dir / "good.ini").string() + "; switches lit: notch,cw,swap-out\n");
}

TEST(BadInput, VersionAndHelpAnswerTheQuestionsAUserAsks) {
  TempFolder dir;
  const CliRun version = runCli("--version", dir);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("orvane-cli [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
      << version.out;
  const CliRun help = runCli("run --help", dir);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("0 (the default) runs until the capture file ends or Ctrl-C"), std::string::npos)
      << help.out;
}
