// Recording while streaming: what the files hold, how long they are, what a
// killed program or a full disk leaves, and that the streaming thread
// allocates nothing for it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/System.h"
#include "support/AllocationCounter.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/Wav.h"

extern char** environ;

using namespace orv;
using namespace orv::test;
namespace fs = std::filesystem;

namespace {

constexpr int kBlock = AudioEngine::kFramesPerBlock;
// Unity gains, and a receive band that lets the test tone through.
const char* kUnityGains =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\nCWmin=400\nCWmax=800\n";

// Every frame a file holds, read in chunks (a FLAC stream cut off by a kill
// does not say how long it is).
std::vector<short> readAll(const fs::path& p, SF_INFO& info) {
  info = SF_INFO{};
  std::vector<short> v;
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (!f) return v;
  std::vector<short> chunk(2 * 4096);
  sf_count_t n;
  while ((n = sf_readf_short(f, chunk.data(), 4096)) > 0)
    v.insert(v.end(), chunk.begin(), chunk.begin() + 2 * n);
  sf_close(f);
  return v;
}

// The level bar's law, written out: 20·log10(peak / full scale) + 90,
// rounded.
int barLevel(int peak) { return static_cast<int>(std::lrint(20.0 * std::log10(peak / 32767.0) + 90.0)); }

std::unique_ptr<System> systemOnTheVirtualDevice(bool paced) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(kUnityGains));
  DeviceConfig config;
  config.backend = DeviceBackend::Virtual;
  config.paced = paced;
  s->setDeviceConfig(config);
  return s;
}

RecordTarget wavAt(const fs::path& file) { return {file, {}}; }

// A small tmpfs mounted for one test, unmounted at its end; root only.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

}  // namespace

TEST(Recorder, ATestToneIsRecordedAtTheLevelTheBarShowsForAsLongAsItStreamed) {
  const TempFolder dir;
  auto s = systemOnTheVirtualDevice(true);
  s->testGenerator().setFrequencyPosition(1000);  // 24 samples a cycle: every block peaks alike
  s->testGenerator().setAmplitudePosition(300);
  s->testGenerator().lamp.click();
  ASSERT_TRUE(s->startStreaming().ok());
  // Past the chains' settling.
  ASSERT_TRUE(waitFor([&] { return s->activityLed.revision() >= 4; }));

  const std::uint64_t blocksBefore = s->activityLed.revision();
  ASSERT_TRUE(s->recorder().start(wavAt(dir / "tone.wav")).ok());
  EXPECT_TRUE(s->recorder().isRecording())
      << static_cast<int>(s->recorder().state()) << " " << s->recorder().framesWritten();
  // The host timer keeps the level bar up to date, as the window's would.
  ASSERT_TRUE(waitFor([&] {
    s->timerTick();
    return s->recorder().framesWritten() >= 24000;
  }));
  const int shown = s->rxLevelBar.position();
  s->stopStreaming();
  const std::uint64_t blocksStreamed = s->activityLed.revision() - blocksBefore;
  ASSERT_TRUE(s->recorder().stop().ok());
  EXPECT_FALSE(s->recorder().isRecording());
  EXPECT_EQ(s->recorder().droppedBlocks(), 0u);

  SF_INFO info;
  const std::vector<short> v = readAll(dir / "tone.wav", info);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 24000);
  const long frames = static_cast<long>(v.size() / 2);
  EXPECT_EQ(frames, info.frames);
  EXPECT_EQ(frames % kBlock, 0);
  EXPECT_LE(std::labs(frames - static_cast<long>(blocksStreamed) * kBlock), kBlock)
      << frames << " frames, " << blocksStreamed << " blocks streamed";

  // Left: the tone, 2000 zero crossings a second; its peak is the bar's.
  int peak = 0, crossings = 0;
  for (long i = 0; i < frames; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(v[2 * i])));
    if (i > 0 && (v[2 * i - 2] < 0) != (v[2 * i] < 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 2000.0 * frames / 24000, 4);
  EXPECT_GT(shown, 0);
  EXPECT_EQ(barLevel(peak), shown) << "peak " << peak;
}

// A file run with the capture recorded too: the capture file is the input
// recording, the recording is what the playback file received, sample for
// sample, so both taps sit where they should and nothing is lost.
TEST(Recorder, RecordsTheCaptureAndWhatIsPlayedBitForBit) {
  const TempFolder dir;
  const int frames = 20 * kBlock;
  std::vector<short> in(2 * frames);
  for (int i = 0; i < frames; ++i) {
    in[2 * i] = static_cast<short>(9000 * std::sin(0.21 * i));
    in[2 * i + 1] = static_cast<short>(7000 * std::sin(0.037 * i));
  }
  writeWav(dir / "in.wav", 2, 24000, in);
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(kUnityGains));
  s->rxSwitches().nr.click();
  s->txSwitches().equaliser.click();
  DeviceConfig config;
  config.backend = DeviceBackend::File;
  config.captureFile = (dir / "in.wav").string();
  config.playbackFile = (dir / "played.wav").string();
  // Paced: the road runs on at its real pace after the input ends, so the
  // ring never fills however late the wait below sees the end.
  config.paced = true;
  s->setDeviceConfig(config);
  const RecordTarget target{dir / "out.flac", dir / "capture.flac"};
  ASSERT_TRUE(s->recorder().start(target).ok());
  ASSERT_TRUE(s->startStreaming().ok());
  ASSERT_TRUE(waitFor([&] { return s->engine().captureFinished(); }));
  s->stopStreaming();
  ASSERT_TRUE(s->recorder().stop().ok());
  EXPECT_EQ(s->recorder().droppedBlocks(), 0u);

  SF_INFO info;
  const std::vector<short> capture = readAll(dir / "capture.flac", info);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  const std::vector<short> recorded = readAll(dir / "out.flac", info);
  const std::vector<short> played = readWav(dir / "played.wav");
  // Playback begins with the two buffers queued at START, silent; then
  // comes every block the road sent, which is what was recorded. The road
  // runs on (on silence) after the input has ended, until STOP.
  const std::size_t queued = 2 * 2 * kBlock;
  ASSERT_GE(played.size(), in.size() + queued);
  ASSERT_GE(recorded.size(), played.size() - queued);
  EXPECT_TRUE(std::equal(played.begin() + queued, played.end(), recorded.begin()));
  // The loop's first pass comes before the file's first buffer: one silent
  // block, then the input as it was, then silence.
  ASSERT_EQ(capture.size(), recorded.size());
  const auto inputAt = capture.begin() + 2 * kBlock;
  EXPECT_TRUE(std::all_of(capture.begin(), inputAt, [](short x) { return x == 0; }));
  EXPECT_TRUE(std::equal(in.begin(), in.end(), inputAt));
  EXPECT_TRUE(std::all_of(inputAt + in.size(), capture.end(), [](short x) { return x == 0; }));
  EXPECT_FALSE(std::equal(in.begin(), in.end(), recorded.begin() + 2 * kBlock));
}

// Runs in a child process only (see the kill test): records the virtual
// device into $ORVANE_RECORD_TO until it is killed.
TEST(RecorderChild, RecordsUntilKilled) {
  const char* to = std::getenv("ORVANE_RECORD_TO");
  if (!to) GTEST_SKIP() << "runs only as the kill test's child";
  auto s = systemOnTheVirtualDevice(true);
  s->testGenerator().lamp.click();
  ASSERT_TRUE(s->startStreaming().ok());
  ASSERT_TRUE(s->recorder().start(wavAt(to)).ok());
  for (;;) ::pause();
}

TEST(Recorder, AProgramKilledWhileRecordingLeavesAPlayableFile) {
  const TempFolder dir;
  const fs::path file = dir / "killed.wav";
  const std::string filter = "--gtest_filter=RecorderChild.RecordsUntilKilled";
  const std::string variable = "ORVANE_RECORD_TO=" + file.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, env.data()), 0);

  // Two seconds of 16-bit stereo on disk, header aside.
  const auto twoSeconds = static_cast<std::uintmax_t>(44 + 2 * 24000 * 4);
  const bool recorded = waitFor(
      [&] {
        std::error_code ec;
        return fs::file_size(file, ec) >= twoSeconds && !ec;
      },
      std::chrono::seconds(60));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(WIFSIGNALED(status));

  SF_INFO info;
  const std::vector<short> v = readAll(file, info);
  EXPECT_GE(info.frames, 24000);
  EXPECT_GE(v.size(), 2u * 24000);
  // It holds the tone, not silence.
  EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](short x) { return std::abs(x) > 1000; }));
}

TEST(Recorder, AFullDiskEndsTheRecordingWithAMessageAndStreamingGoesOn) {
  const TempFolder dir;
  const SmallDisk disk(dir / "disk", "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  auto s = systemOnTheVirtualDevice(true);
  s->testGenerator().lamp.click();
  ASSERT_TRUE(s->startStreaming().ok());
  ASSERT_TRUE(s->recorder().start(wavAt(dir / "disk" / "full.wav")).ok());
  // 256 KiB hold under three seconds.
  ASSERT_TRUE(waitFor([&] { return s->recorder().state() == Recorder::State::Failed; }));
  EXPECT_FALSE(s->recorder().isRecording());
  const std::int64_t written = s->recorder().framesWritten();
  EXPECT_GT(written, 24000);

  // Streaming goes on.
  EXPECT_TRUE(s->engine().isStreaming());
  const std::uint64_t blocks = s->activityLed.revision();
  EXPECT_TRUE(waitFor([&] { return s->activityLed.revision() >= blocks + 3; }));

  const Status ended = s->recorder().stop();
  ASSERT_FALSE(ended.ok());
  EXPECT_NE(ended.message().find("full.wav"), std::string::npos) << ended.message();
  EXPECT_NE(ended.message().find(std::strerror(ENOSPC)), std::string::npos) << ended.message();
  EXPECT_EQ(s->recorder().state(), Recorder::State::Idle);
  EXPECT_TRUE(s->recorder().stop().ok());  // the message comes once
  s->stopStreaming();

  // What was written is kept.
  SF_INFO info;
  const std::vector<short> v = readAll(dir / "disk" / "full.wav", info);
  // (and the part of the block the disk still took)
  EXPECT_GE(info.frames, written);
  EXPECT_LT(info.frames, written + kBlock);
  EXPECT_EQ(static_cast<std::int64_t>(v.size()), 2 * info.frames);
}

TEST(Recorder, AFileThatCannotBeCreatedIsReportedAndNothingRecords) {
  const TempFolder dir;
  writeText(dir / "plain", "x");
  Recorder r(24000);
  const Status started = r.start({dir / "plain" / "a.wav", {}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.message().find("plain"), std::string::npos) << started.message();
  EXPECT_EQ(r.state(), Recorder::State::Idle);
  // The capture failing takes the main file away again.
  const Status capture = r.start({dir / "a.wav", dir / "plain" / "c.wav"});
  ASSERT_FALSE(capture.ok());
  EXPECT_FALSE(fs::exists(dir / "a.wav"));
}

TEST(Recorder, TheStreamingThreadAllocatesNothingWhileRecording) {
  const TempFolder dir;
  auto s = systemOnTheVirtualDevice(false);
  s->testGenerator().lamp.click();
  ASSERT_TRUE(s->recorder().start({dir / "a.wav", dir / "b.flac"}).ok());
  ASSERT_TRUE(s->startStreaming().ok());
  ASSERT_TRUE(waitFor([&] { return s->recorder().framesWritten() > 2 * kBlock; }));
  long allocations = 0;
  std::uint64_t measured = 0;
  {
    AllocationCount count;
    const std::uint64_t from = s->activityLed.revision();
    EXPECT_TRUE(waitFor([&] { return s->activityLed.revision() >= from + 100; }));
    measured = s->activityLed.revision() - from;
    allocations = count.count();
  }
  s->stopStreaming();
  ASSERT_TRUE(s->recorder().stop().ok());
  EXPECT_GT(s->recorder().framesWritten(), 0);
  EXPECT_EQ(allocations, 0) << "over " << measured << " blocks";
}

TEST(RecordingNames, DatedNamesInTheMusicFolderNeverReplaceARecording) {
  const TempFolder dir;
  writeText(dir / "user-dirs.dirs", "# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  struct Case {
    const char *music, *config, *home, *expected;
  } cases[] = {
      {"/srv/music", "", "/home/u", "/srv/music/Orvane"},
      {"relative", "", "/home/u", "/home/u/Music/Orvane"},
      {"", dir.path().c_str(), "/home/u", "/home/u/Musik/Orvane"},
      {"", "", "/home/u", "/home/u/Music/Orvane"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordingFolderFor(c.music, c.config, c.home), fs::path(c.expected))
        << c.music << "|" << c.config;
  }

  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 17;
  when.tm_hour = 2;
  when.tm_min = 45;
  when.tm_sec = 10;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const RecordTarget first = datedRecordTarget(dir, t, RecordFormat::Flac, true);
  EXPECT_EQ(first.output, dir / "2026-12-17_02-45-10.flac");
  EXPECT_EQ(first.capture, dir / "2026-12-17_02-45-10_capture.flac");
  writeText(first.output, "taken");
  const RecordTarget second = datedRecordTarget(dir, t, RecordFormat::Wav, false);
  EXPECT_EQ(second.output, dir / "2026-12-17_02-45-10.wav");
  EXPECT_TRUE(second.capture.empty());
  writeText(dir / "2026-12-17_02-45-10_capture.wav", "taken");
  EXPECT_EQ(datedRecordTarget(dir, t, RecordFormat::Wav, true).output, dir / "2026-12-17_02-45-10-2.wav");
  EXPECT_EQ(recordFormatFor("x.FLAC"), RecordFormat::Flac);
  EXPECT_EQ(recordFormatFor("x.wav"), RecordFormat::Wav);
}
