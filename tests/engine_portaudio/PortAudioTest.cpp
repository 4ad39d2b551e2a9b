// The engine on the PortAudio backend without sound hardware: ALSA is
// pointed at a private configuration (ALSA_CONFIG_PATH) whose default PCM is
// a `file` plugin that captures from a prepared raw file and records what is
// played. Over a `null` slave the device runs unpaced (blocks are dropped,
// and after the input file ends it delivers stale data), so those tests
// count blocks. Over a JACK dummy server the same plugin runs in real time,
// and the captured stream must be gap-free.
//
// ALSA and PortAudio read the environment when PortAudio initialises, which
// happens once per process and again when the device list is read afresh;
// each test sets the environment up and then has the list read again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioEngine.h"
#include "support/JackServer.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

// The ALSA jack plugin (not ours, not instrumented) drains its wake-up pipes
// of both PCMs into one static scratch byte from two threads; the race is in
// that library and harmless.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libasound_module_pcm_jack.so\n"; }
#endif

namespace orv {
namespace {

using test::JackServer;
using test::waitFor;

namespace fs = std::filesystem;
constexpr std::int32_t kFrames = AudioEngine::kFramesPerBlock;
constexpr std::int32_t kPeriod = 30000;

// Frame f of the input: left f mod 30000, right its negation minus 1. Any
// run of frames shows where in the file it came from.
std::int16_t leftAt(std::int64_t f) { return static_cast<std::int16_t>(f % kPeriod); }

bool isPatternRun(const std::int16_t* s, std::int32_t frames, std::int64_t* start = nullptr) {
  const std::int16_t first = s[0];
  for (std::int32_t i = 0; i < frames; ++i) {
    const std::int16_t l = s[2 * i];
    if (l != static_cast<std::int16_t>((first + i) % kPeriod)) return false;
    if (s[2 * i + 1] != static_cast<std::int16_t>(-l - 1)) return false;
  }
  if (start) *start = first;
  return true;
}

class PortAudioEngine : public ::testing::Test {
 protected:
  test::TempFolder dir;
  std::string inRaw, outRaw;
  std::unique_ptr<AudioEngine> engine;
  std::atomic<int> blocks{0};
  // Start frame of every captured block that carries the input pattern
  // (-1 for one that does not), recorded on the streaming thread.
  std::vector<std::int64_t> starts;
  std::atomic<int> recorded{0};
  std::function<void(TData&)> chain = [this](TData&) {
    const int n = blocks.fetch_add(1);
    if (n < static_cast<int>(starts.size())) {
      std::int16_t block[2 * kFrames];
      const std::int32_t* s = engine->stream().sampleBuffer().data();
      for (std::int32_t i = 0; i < 2 * kFrames; ++i) block[i] = static_cast<std::int16_t>(s[i]);
      std::int64_t start = -1;
      starts[static_cast<std::size_t>(n)] = isPatternRun(block, kFrames, &start) ? start : -1;
      recorded.store(n + 1);
    }
    engine->blockProcessed();
  };

  void SetUp() override {
    inRaw = (dir / "in.raw").string();
    outRaw = (dir / "out.raw").string();
    starts.assign(400, -2);
  }
  void TearDown() override { engine.reset(); }

  void writeInput(std::int64_t frames) {
    std::vector<std::int16_t> v(2 * static_cast<std::size_t>(frames));
    for (std::int64_t f = 0; f < frames; ++f) {
      v[2 * f] = leftAt(f);
      v[2 * f + 1] = static_cast<std::int16_t>(-leftAt(f) - 1);
    }
    std::ofstream(inRaw, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
  }

  // The private ALSA configuration.
  void useAlsa(const std::string& slave) {
    const std::string conf = (dir / "asound.conf").string();
    test::writeAlsaFileDevice(conf, slave, inRaw, outRaw);
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    ASSERT_TRUE(AudioEngine::rescanDevices());
  }

  void makeEngine(std::int32_t inputDevice = 0, std::int32_t outputDevice = 0) {
    engine = std::make_unique<AudioEngine>();
    engine->blockCaptured = EventLink::toCallable(chain);
    DeviceConfig cfg;
    cfg.backend = DeviceBackend::PortAudio;
    cfg.inputDevice = inputDevice;
    cfg.outputDevice = outputDevice;
    engine->setDeviceConfig(cfg);
  }

  std::vector<std::int16_t> readOutput() const {
    std::ifstream f(outRaw, std::ios::binary | std::ios::ate);
    std::vector<std::int16_t> v(static_cast<std::size_t>(f.tellg()) / 2);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
    return v;
  }
};

TEST_F(PortAudioEngine, TheDefaultDeviceIsListedFirstOnBothSides) {
  writeInput(kFrames);
  useAlsa("{ type null }");
  const AudioDeviceList list = AudioEngine::listDevices();
  ASSERT_FALSE(list.capture.empty());
  ASSERT_FALSE(list.playback.empty());
  EXPECT_EQ(list.capture[0].name, "default");
  EXPECT_TRUE(list.capture[0].systemDefault);
  EXPECT_EQ(list.playback[0].name, "default");
  for (std::size_t i = 0; i < list.capture.size(); ++i)
    EXPECT_EQ(list.capture[i].number, static_cast<int>(i));
}

TEST_F(PortAudioEngine, StreamsCapturedBlocksAndPlaysThemBackThroughAFilePcm) {
  writeInput(200 * kFrames);
  useAlsa("{ type null }");
  makeEngine();
  const Status st = engine->startStreaming();
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_NE(engine->deviceDescription().find("default"), std::string::npos) << engine->deviceDescription();
  EXPECT_TRUE(waitFor([&] { return blocks.load() >= 30; }, std::chrono::seconds(30)));
  engine->stopStreaming();
  EXPECT_FALSE(engine->isStreaming());

  // Unpaced: blocks may be dropped or stale, but the captured ones carry the
  // input file's frames, and the played file holds what the chain passed on.
  int patterned = 0;
  for (int i = 0; i < recorded.load(); ++i) patterned += starts[static_cast<std::size_t>(i)] >= 0;
  EXPECT_GE(patterned, 1);
  const std::vector<std::int16_t> out = readOutput();
  bool playedBlock = false;
  for (std::size_t f = 0; !playedBlock && 2 * (f + kFrames) <= out.size(); ++f) {
    playedBlock = out[2 * f] != 0 && isPatternRun(&out[2 * f], kFrames);
  }
  EXPECT_TRUE(playedBlock) << "a whole captured block in the played file";
}

TEST_F(PortAudioEngine, ANonexistentDeviceIsReportedAndTheEngineStaysIdle) {
  writeInput(kFrames);
  useAlsa("{ type null }");
  for (bool badInput : {true, false}) {
    // A hang would be caught by the test's time limit; how long the library
    // takes to say no depends on the machine (over 30 s under a sanitizer).
    makeEngine(badInput ? 99 : 0, badInput ? 0 : 99);
    const Status st = engine->startStreaming();
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(badInput ? "no capture device 99" : "no playback device 99"),
              std::string::npos)
        << st.message();
    EXPECT_FALSE(engine->isStreaming());
    engine->stopStreaming();
  }
}

// Starts the engine on the ALSA default device over a JACK dummy server,
// retrying while the server comes up.
Status startOverJack(AudioEngine& engine, const JackServer& jack) {
  Status st = Status::failure("jackd did not start");
  waitFor(
      [&] {
        if (!jack.running()) return true;
        st = engine.startStreaming();
        return st.ok();
      },
      std::chrono::seconds(60));
  return st;
}

// Threads of this process, from the kernel's list.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(PortAudioEngine, OverAJackDummyServerSeveralSecondsLoseNoBlock) {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the JACK server stops cycling the plugin's clients
  // after the first periods (all inside libjack and the ALSA plugin, which
  // are not instrumented), so nothing arrives. The callbacks and queues are
  // exercised under the sanitizer by the null-slave test above.
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  writeInput(400 * kFrames);  // 34 s of input: the start allowance and the blocks judged
  JackServer jack("orvane-test-" + std::to_string(::getpid()));
  // The device list is read once the server runs.
  useAlsa(test::kPlugOverJack);
  makeEngine();
  // The ALSA default device (the file plugin over the jack plugin), by
  // name: with a server running, PortAudio's own JACK devices are listed too.
  DeviceConfig cfg = engine->deviceConfig();
  cfg.inputName = cfg.outputName = "default";
  engine->setDeviceConfig(cfg);
  // The server needs a moment before clients can connect; on a loaded
  // machine that moment may be long. Until then the device list has nothing
  // to offer and is read afresh at every START.
  const Status st = startOverJack(*engine, jack);
  ASSERT_TRUE(jack.running()) << "jackd ended";
  ASSERT_TRUE(st.ok()) << st.message();

  // Judged by counts, not by time: the input may take a while to reach the
  // loop (the server, the plugin and the file fill their buffers first), so
  // the first pattern block may come anywhere within a start allowance;
  // from there on every block must follow the previous one exactly.
  constexpr int kAllowance = 150;
  constexpr int kWanted = 50;  // 4.3 s of audio
  auto firstPattern = [&] {
    int first = 0;
    const int n = recorded.load();
    while (first < n && starts[static_cast<std::size_t>(first)] < 0) ++first;
    return first;
  };
  EXPECT_TRUE(waitFor(
      [&] {
        const int first = firstPattern();
        return recorded.load() >= first + kWanted || first >= kAllowance;
      },
      std::chrono::seconds(120)))
      << recorded.load() << " blocks";
  engine->stopStreaming();

  const int first = firstPattern();
  // The wait above ends early when the input arrives early.
  ASSERT_GE(recorded.load(), std::min(first + kWanted, kAllowance / 2))
      << "blocks keep coming over the JACK clock";
  // On a heavily loaded machine the file plugin at times hands on the JACK
  // ports' silence instead of its input file for the whole run (all blocks
  // zero); then contiguity cannot be judged from the pattern.
  if (first >= kAllowance) GTEST_SKIP() << "the ALSA file plugin delivered no input pattern";
  ASSERT_GE(recorded.load(), first + kWanted);
  int gaps = 0;
  for (int i = first + 1; i < first + kWanted; ++i) {
    const std::int64_t expected = (starts[static_cast<std::size_t>(i - 1)] + kFrames) % kPeriod;
    if (starts[static_cast<std::size_t>(i)] != expected) ++gaps;
  }
  EXPECT_EQ(gaps, 0) << "of " << kWanted << " blocks";
}

TEST_F(PortAudioEngine, AServerThatEndsMidRunStopsBothDevicesAndStreamingResumesWhenItIsBack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  writeInput(400 * kFrames);
  JackServer jack("orvane-test-" + std::to_string(::getpid()));
  useAlsa(test::kPlugOverJack);
  makeEngine();
  DeviceConfig cfg = engine->deviceConfig();
  cfg.inputName = cfg.outputName = "default";
  engine->setDeviceConfig(cfg);
  std::atomic<int> notices{0};
  std::function<void(TData&)> onStatus = [&](TData&) { notices.fetch_add(1); };
  engine->statusChanged = EventLink::toCallable(onStatus);

  Status st = startOverJack(*engine, jack);
  ASSERT_TRUE(st.ok()) << st.message();
  ASSERT_TRUE(waitFor([&] { return blocks.load() >= 10; }, std::chrono::seconds(60)));
  const int threadsStreaming = threadCount();

  const int noticesBefore = notices.load();
  const auto killed = std::chrono::steady_clock::now();
  jack.stop();
  // The stream ends first, then the engine finishes stopping both devices
  // and publishes why: wait for the settled status, not the first sign.
  ASSERT_TRUE(waitFor([&] { return !engine->isStreaming() && engine->status().state == EngineState::Idle; },
                      std::chrono::seconds(30)))
      << "the watchdog stops the engine";
  const double noticedAfter =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  const EngineStatus status = engine->status();
  std::printf("[ watchdog ] streaming ended %.2f s after the server: %s\n", noticedAfter,
              status.message.c_str());
  EXPECT_TRUE(status.failed);
  EXPECT_EQ(status.state, EngineState::Idle);
  EXPECT_NE(status.message.find("stopped delivering audio"), std::string::npos) << status.message;
  EXPECT_GT(notices.load(), noticesBefore);
  // The run's threads have ended: the streaming thread, the watchdog and
  // the library's two stream threads. (The library's own JACK client,
  // connected when the device list was read, keeps its threads until the
  // list is read again.)
  EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsStreaming - 4; }, std::chrono::seconds(30)))
      << threadCount() << " threads, " << threadsStreaming << " while streaming";

  // The server comes back: START (as a front end's retry does) resumes.
  jack.start();
  const int blocksBefore = blocks.load();
  st = startOverJack(*engine, jack);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_FALSE(engine->status().failed);
  EXPECT_TRUE(waitFor([&] { return blocks.load() >= blocksBefore + 10; }, std::chrono::seconds(60)));
  engine->stopStreaming();
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A device that only takes 48000 Hz (the ALSA jack plugin speaks only the
// server's rate and float samples): START opens it at 48000 Hz and converts.
// A 1000 Hz tone in the input file comes out of the played file at 1000 Hz
// and at the level it went in with.
TEST_F(PortAudioEngine, ADeviceThatOnlyTakes48kHzIsConvertedAndATonePassesUnchanged) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  constexpr int kRate = 48000;
  constexpr double kTone = 1000.0, kAmplitude = 0.25;
  {
    std::vector<float> v(2 * static_cast<std::size_t>(kRate) * 30);
    for (std::size_t f = 0; f < v.size() / 2; ++f) {
      v[2 * f] = v[2 * f + 1] = static_cast<float>(kAmplitude * std::sin(2 * M_PI * kTone * f / kRate));
    }
    std::ofstream(inRaw, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  }
  JackServer jack("orvane-test-" + std::to_string(::getpid()), kRate);
  useAlsa(
      "{\n    type jack\n"
      "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
      "    capture_ports { 0 system:capture_1 1 system:capture_2 }\n  }");
  makeEngine();
  DeviceConfig cfg = engine->deviceConfig();
  cfg.inputName = cfg.outputName = "default";
  engine->setDeviceConfig(cfg);
  const Status st = startOverJack(*engine, jack);
  ASSERT_TRUE(st.ok()) << st.message();
  const EngineFigures started = engine->figures();
  EXPECT_EQ(started.capture.deviceRate, kRate);
  EXPECT_TRUE(started.capture.converted);
  EXPECT_TRUE(started.playback.converted);
  EXPECT_NE(engine->deviceDescription().find("48000 Hz converted"), std::string::npos)
      << engine->deviceDescription();
  EXPECT_TRUE(waitFor([&] { return blocks.load() >= 60; }, std::chrono::seconds(120)));
  engine->stopStreaming();

  const EngineFigures ran = engine->figures();
  // The played file: float frames at 48000 Hz. Past the start, its tone's
  // frequency (the median period between upward zero crossings, which a
  // start-up gap does not move) and level (RMS) are the input's.
  std::ifstream f(outRaw, std::ios::binary | std::ios::ate);
  std::vector<float> out(static_cast<std::size_t>(f.tellg()) / 4);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  const std::size_t frames = out.size() / 2;
  ASSERT_GT(frames, static_cast<std::size_t>(kRate) * 3);
  double sum = 0;
  std::size_t n = 0, crossings = 0;
  double previous = -1;
  std::vector<double> periods;
  for (std::size_t i = kRate + 1; i < frames; ++i) {
    const double a = out[2 * (i - 1)], b = out[2 * i];
    sum += b * b;
    ++n;
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i) - 1 + (-a) / (b - a);
      if (previous >= 0) periods.push_back(at - previous);
      previous = at;
      ++crossings;
    }
  }
  ASSERT_GT(periods.size(), 1000u);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  const double hz = kRate / periods[periods.size() / 2];
  const double levelDb = 20 * std::log10(std::sqrt(sum / n) / (kAmplitude / std::sqrt(2.0)));
  std::printf(
      "[ 48 kHz ] tone %.3f Hz, level %+.3f dB against the input; %llu blocks, overruns %llu, underruns "
      "%llu\n",
      hz, levelDb, static_cast<unsigned long long>(ran.blocks),
      static_cast<unsigned long long>(ran.overruns()), static_cast<unsigned long long>(ran.underruns()));
  EXPECT_NEAR(hz, kTone, kTone * 0.001);
  EXPECT_LT(std::abs(levelDb), 0.5);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Standard error (the descriptor, which the sound library and the ALSA and
// JACK libraries write to directly) captured into a file while it lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  std::string text() {
    restore();
    std::ifstream f(file_);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

// A device that refuses the stream's format (the jack plugin with one port
// a side takes no stereo stream, at any rate): START fails with one line of
// ours, and nothing of the libraries' own diagnostics reaches standard
// error while the streams are opened, refused and closed.
TEST_F(PortAudioEngine, AStartThatTheDeviceRefusesSaysSoInOneLineAndTheLibrariesStayQuiet) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  writeInput(kFrames);
  JackServer jack("orvane-test-" + std::to_string(::getpid()));
  useAlsa(
      "{\n    type jack\n    playback_ports { 0 system:playback_1 }\n    capture_ports { 0 system:capture_1 "
      "}\n  }");
  makeEngine();
  DeviceConfig cfg = engine->deviceConfig();
  cfg.inputName = cfg.outputName = "default";
  engine->setDeviceConfig(cfg);
  Status st = Status::success();
  std::string said;
  // Until the server takes clients the device is not listed; each try is
  // captured alike.
  ASSERT_TRUE(waitFor(
      [&] {
        if (!jack.running()) return true;
        CapturedStderr captured((dir / "stderr.txt").string());
        st = engine->startStreaming();
        engine->stopStreaming();
        said = captured.text();
        return st.message().find("is not there") == std::string::npos;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(jack.running());
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("device 0 (default): "), std::string::npos) << st.message();
  EXPECT_EQ(st.message().find('\n'), std::string::npos) << "one line: " << st.message();
  EXPECT_EQ(said, "") << "the libraries' own diagnostics";
  EXPECT_FALSE(engine->isStreaming());
}

}  // namespace
}  // namespace orv
