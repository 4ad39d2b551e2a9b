// A first start of orvane-cli: no Settings.ini where the program looks, so
// the starter file is written there once, and with it real speech stays
// audible on both channels whichever switches are lit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/Cli.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

// The program in a folder of its own, so that the Settings.ini it looks for
// beside itself is in the test's folder.
fs::path installedCli(const TempFolder& dir) {
  fs::create_directories(dir / "bin");
  const fs::path copy = dir / "bin" / "orvane-cli";
  fs::copy_file(cliBinary(), copy);
  return copy;
}

CliRun runInstalled(const fs::path& cli, const std::string& arguments, const TempFolder& dir) {
  return runShell("'" + cli.string() + "' " + arguments, dir);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Spoken text from espeak-ng at 24000 Hz, peaks at -6 dBFS: the receiver
// channel hears it in white noise (as off the air), the microphone channel
// clean.
void writeSpeech(const TempFolder& dir, const fs::path& out) {
  ASSERT_EQ(std::system("command -v espeak-ng >/dev/null 2>&1"), 0)
      << "espeak-ng is not installed: it speaks the test recording (scripts/setup installs it)";
  const std::string raw = (dir / "espeak.wav").string();
  const std::string mono = (dir / "speech.wav").string();
  const std::string make =
      "espeak-ng -w '" + raw +
      "' 'CQ CQ CQ, this is a test of the receive and transmit audio chains. Signal report five nine, over. "
      "The quick brown fox jumps over the lazy dog.' && sox '" +
      raw + "' -r 24000 -b 16 '" + mono + "' rate -v gain -n -6";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const std::vector<short> speech = readWav(mono);
  ASSERT_GT(speech.size(), 24000u * 5);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 190.0);
  std::vector<short> stereo(2 * speech.size());
  for (std::size_t f = 0; f < speech.size(); ++f) {
    stereo[2 * f] = static_cast<short>(std::clamp(std::lround(speech[f] + noise(rng)), -32767L, 32767L));
    stereo[2 * f + 1] = speech[f];
  }
  writeWav(out, 2, 24000, stereo);
}

double rmsDb(const std::vector<short>& v, int channel, std::size_t from, std::size_t frames) {
  double sum = 0.0;
  for (std::size_t f = from; f < from + frames; ++f) sum += double(v[2 * f + channel]) * v[2 * f + channel];
  return 10.0 * std::log10(sum / double(frames) / (32767.0 * 32767.0));
}

}  // namespace

TEST(FactorySettings, FirstStartWritesTheStarterFileOnceAndSpeechStaysAudibleThroughEverySwitch) {
  const TempFolder dir;
  const fs::path cli = installedCli(dir);
  const fs::path settings = dir / "bin" / "Settings.ini";
  writeSpeech(dir, dir / "in.wav");
  if (HasFatalFailure()) return;
  const std::vector<short> in = readWav(dir / "in.wav");
  const std::size_t frames = in.size() / 2;

  struct Row {
    const char* name;
    const char* options;
  };
  const std::vector<Row> rows = {
      {"dark", ""},
      {"notch", "--rx notch"},
      {"nb", "--rx nb"},
      {"nr", "--rx nr"},
      {"agc", "--rx agc"},
      {"mictest", "--rx mictest"},
      {"cw", "--rx cw"},
      {"cmpr", "--tx cmpr"},
      {"eql", "--tx eql"},
      {"ng", "--tx ng"},
      {"clip", "--tx clip"},
      {"2tone", "--tx 2tone"},
      {"usb-lsb", "--usb-lsb"},
      {"dsp", "--dsp"},
      {"swap-in", "--swap-in"},
      {"swap-out", "--swap-out"},
      {"all lit",
       "--rx notch,nb,nr,agc,mictest --tx cmpr,eql,ng,clip,2tone --usb-lsb --dsp --swap-in --swap-out"},
      // Every block that works on the speech at once (MICtest and the two
      // tones would replace it).
      {"every block", "--rx notch,nb,nr,agc --tx cmpr,eql,ng,clip --usb-lsb --dsp --swap-in --swap-out"},
  };
  const std::string packaged = readText(fs::path(ORVANE_SOURCE_DIR) / "packaging" / "Settings.ini");
  struct stat first {};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r].name);
    const fs::path out = dir / "out.wav";
    const CliRun run = runInstalled(
        cli, "process '" + (dir / "in.wav").string() + "' '" + out.string() + "' " + rows[r].options, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string created = "created " + settings.string() + " with the starter settings";
    EXPECT_EQ(count(run.err, created), r == 0 ? 1 : 0) << run.err;
    EXPECT_EQ(count(run.err, "settings: " + settings.string() + ";"), 1) << run.err;
    EXPECT_EQ(readText(settings), packaged);
    struct stat now {};
    ASSERT_EQ(::stat(settings.c_str(), &now), 0);
    if (r == 0) first = now;
    EXPECT_EQ(now.st_ino, first.st_ino);  // read, never written again
    EXPECT_EQ(now.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

    const std::vector<short> got = readWav(out);
    ASSERT_EQ(got.size(), in.size());
    for (int channel : {0, 1}) {
      SCOPED_TRACE(channel == 0 ? "left" : "right");
      EXPECT_NEAR(rmsDb(got, channel, 0, frames), rmsDb(in, channel, 0, frames), 12.0);
      // No digital silence where the input speaks: every half second with
      // speech in it comes out with sound in it.
      const std::size_t half = 12000;
      std::vector<double> silentAt;  // seconds
      for (std::size_t from = 0; from + half <= frames; from += half) {
        if (rmsDb(in, channel, from, half) > -40.0 && !(rmsDb(got, channel, from, half) > -90.0)) {
          silentAt.push_back(double(from) / 24000);
        }
      }
      EXPECT_EQ(silentAt, std::vector<double>{});
    }
  }
}

// A file named on the command line, or none at all, is the user's choice:
// nothing is written beside the program then.
TEST(FactorySettings, NotWrittenWhenTheCommandLineNamesTheSettings) {
  const TempFolder dir;
  const fs::path cli = installedCli(dir);
  writeWav(dir / "in.wav", 2, 24000, std::vector<short>(2 * 4096, 1000));
  writeText(dir / "mine.ini", "[IN_OUT]\nRXin=1\n");
  struct Row {
    std::string options;
    int exitCode;
  };
  for (const Row& r : {Row{"--no-settings", 0}, Row{"--settings '" + (dir / "mine.ini").string() + "'", 0},
                       Row{"--settings '" + (dir / "typo.ini").string() + "'", 1}}) {
    SCOPED_TRACE(r.options);
    const CliRun run = runInstalled(
        cli, "process '" + (dir / "in.wav").string() + "' '" + (dir / "o.wav").string() + "' " + r.options,
        dir);
    EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
    EXPECT_EQ(run.err.find("starter"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "bin" / "Settings.ini"));
  }
}

// The starter file cannot be written (here: a file size limit of zero,
// which holds for root too): one warning, and the run goes on with the
// missing-file values.
TEST(FactorySettings, AFailedCopyIsOneWarningAndTheRunGoesOn) {
  const TempFolder dir;
  const fs::path cli = installedCli(dir);
  writeWav(dir / "in.wav", 2, 24000, std::vector<short>(2 * 4096, 1000));
  // Only the program runs under the limit; its messages go through a pipe,
  // which the limit does not cover, and its output into /dev/null.
  const std::string command =
      "(trap '' XFSZ; ulimit -f 0; '" + cli.string() + "' process '" + (dir / "in.wav").string() +
      "' /dev/null; echo \"exit $?\" >&2) 2>&1 >/dev/null | cat >'" + (dir / "err.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string err = readText(dir / "err.txt");
  EXPECT_EQ(count(err, "\n"), 3) << err;  // the warning, the summary, the exit code
  EXPECT_EQ(count(err, "cannot create the starter settings"), 1) << err;
  EXPECT_NE(err.find((dir / "bin" / "Settings.ini").string()), std::string::npos) << err;
  EXPECT_NE(err.find("settings: the missing-file values"), std::string::npos) << err;
  EXPECT_NE(err.find("exit 0\n"), std::string::npos) << err;
  // The program alone: no settings file, no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), {}), 1);
}
