// orvane-cli run and devices, end to end: the file backend, the virtual
// device, Ctrl-C, and a capture file that cannot be opened.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/Cli.h"
#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;
using namespace orv::test;

TEST(RunCommand, AnUnpacedFileRunIsTheProcessedRecordingBehindThreeBlocks) {
  const TempFolder dir;
  const int frames = 3 * 24000;
  std::vector<short> v(2 * frames);
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = static_cast<short>(8000 * std::sin(0.26 * i));
    v[2 * i + 1] = static_cast<short>(6000 * std::sin(0.11 * i));
  }
  writeWav(dir / "in.wav", 2, 24000, v);
  const std::string settingsText = "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n";
  std::ofstream(dir / "Settings.ini") << settingsText;
  const std::string common = " --settings " + (dir / "Settings.ini").string() + " --rx notch,nr --tx eql";
  const CliRun r = runCli("run --capture-file " + (dir / "in.wav").string() + " --playback-file " +
                              (dir / "played.wav").string() + " --fast" + common,
                          dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(
      runCli("process " + (dir / "in.wav").string() + " " + (dir / "processed.wav").string() + common, dir)
          .exitCode,
      0);

  SF_INFO info;
  const std::vector<short> played = readWav(dir / "played.wav", info);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 24000);
  // Two buffers queued ahead of the loop's own block: three blocks of
  // silence, then every captured block (the last one padded), then the end.
  const std::size_t delay = 2 * 3 * 2048;
  const std::size_t blocks = (frames + 2047) / 2048;
  ASSERT_EQ(played.size(), delay + 2 * blocks * 2048);
  const std::vector<short> processed = readWav(dir / "processed.wav", info);
  ASSERT_EQ(processed.size(), 2u * frames);
  EXPECT_TRUE(std::all_of(played.begin(), played.begin() + delay, [](short x) { return x == 0; }));
  EXPECT_TRUE(std::equal(processed.begin(), processed.end(), played.begin() + delay));
  EXPECT_EQ(readText(dir / "Settings.ini"), settingsText);
}

TEST(RunCommand, APlaybackFileThatCannotBeWrittenIsReportedAndLeftOut) {
  const TempFolder dir;
  writeWav(dir / "in.wav", 2, 24000, std::vector<short>(2 * 48000, 1000));
  // Files may grow to 64 KiB only: the recording (about 400 KiB) hits the
  // limit, as on a full disk.
  const CliRun r = runCli("run --no-settings --capture-file " + (dir / "in.wav").string() +
                              " --playback-file " + (dir / "played.wav").string() + " --fast",
                          dir, "trap '' XFSZ; ulimit -f 64; ");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The run announces its devices, then ends with one line saying what failed.
  const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  EXPECT_NE(last.find("played.wav"), std::string::npos) << r.err;
  EXPECT_NE(last.find("failed"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "played.wav"));
  EXPECT_FALSE(fs::exists(dir / "played.wav.part"));
}

TEST(RunCommand, CtrlCStopsALiveRunCleanly) {
  const TempFolder dir;
  const std::string settings = "[NB]\nNBLevel=7\n";
  writeText(dir / "mine.ini", settings);
  const CliRun r = runCli("run --virtual --settings " + (dir / "mine.ini").string(), dir,
                          "timeout --preserve-status -s INT 1 ");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("virtual device"), std::string::npos) << r.err;
  EXPECT_EQ(readText(dir / "mine.ini"), settings);  // the settings file is never written
}

TEST(RunCommand, AMissingCaptureFileIsReportedInOneLine) {
  const TempFolder dir;
  const CliRun r = runCli("run --capture-file " + (dir / "nope.wav").string() + " --playback-file " +
                              (dir / "p.wav").string() + " --fast --no-settings",
                          dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("nope.wav"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(dir / "p.wav"));
}

TEST(DevicesCommand, ListsBothDirectionsWithTheDefaultDeviceAsNumberZero) {
  const TempFolder dir;
  // A hermetic ALSA configuration: one default device that needs no
  // hardware, and none of the system's plugins.
  std::ofstream(dir / "asound.conf") << "pcm.!default { type null }\n";
  const CliRun r = runCli("devices", dir, "ALSA_CONFIG_PATH=" + (dir / "asound.conf").string() + " ");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::size_t capture = r.out.find("capture devices:\n  0  default");
  const std::size_t playback = r.out.find("playback devices:\n  0  default");
  EXPECT_NE(capture, std::string::npos) << r.out;
  EXPECT_NE(playback, std::string::npos) << r.out;
  EXPECT_LT(capture, playback);
}

// Without a device named, run opens the devices chosen in the window's
// DEVICES dialog (the [Devices] section); a chosen device that is gone
// falls back to the default, and run says so.
TEST(RunCommand, RunOpensTheWindowsDeviceChoiceWhenNoDeviceIsNamed) {
  const TempFolder dir;
  writeText(dir / "null.conf", "pcm.!default { type null }\n");
  writeText(dir / "Settings.ini", "[IN_OUT]\nRXin=1\n[Devices]\nCapture=Gone Card\nPlayback=default\n");
  const CliRun r = runCli("run --settings " + (dir / "Settings.ini").string() + " --seconds 0.2", dir,
                          "ALSA_CONFIG_PATH='" + (dir / "null.conf").string() + "' ");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(
      r.err.find("The capture device \"Gone Card\" is not available; the default capture device is used."),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("running on capture: default (ALSA); playback: default (ALSA)"), std::string::npos)
      << r.err;
}
