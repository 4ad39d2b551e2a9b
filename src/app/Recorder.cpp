#include "app/Recorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/Pcm16.h"

namespace orv {

namespace fs = std::filesystem;

struct Recorder::Block {
  // Every field is written before the slot is handed to the writer (the
  // samples up to `frames`); none is initialised, so that a ring nobody
  // records into never pages its blocks in.
  std::int32_t frames;
  bool hasCapture;
  std::array<std::int16_t, kChannels * kMaxFrames> output;
  std::array<std::int16_t, kChannels * kMaxFrames> capture;
};

namespace {

// How often the writer looks into the ring: a few times per block, so the
// ring stays nearly empty and a stop is quick.
constexpr auto kPoll = std::chrono::milliseconds(10);

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The music folder a user-dirs.dirs file names: a line
// XDG_MUSIC_DIR="$HOME/Music" or XDG_MUSIC_DIR="/absolute/path".
fs::path musicFolderInUserDirs(const fs::path& file, const fs::path& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_MUSIC_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      const std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      return home / fs::path(rest).relative_path();
    }
    if (fs::path(value).is_absolute()) return value;
  }
  return {};
}

Result<SNDFILE*> openForWriting(const fs::path& path, std::int32_t sampleRate) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return Status::failure(path.parent_path().string() + ": cannot be created (" + ec.message() + ")");
  SF_INFO info{};
  info.channels = Recorder::kChannels;
  info.samplerate = sampleRate;
  info.format =
      (recordFormatFor(path) == RecordFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return Status::failure(path.string() + ": cannot be written (" + sf_strerror(nullptr) + ")");
  return f;
}

}  // namespace

RecordFormat recordFormatFor(const fs::path& file) {
  return lower(file.extension().string()) == ".flac" ? RecordFormat::Flac : RecordFormat::Wav;
}

std::string_view extensionOf(RecordFormat format) { return format == RecordFormat::Flac ? ".flac" : ".wav"; }

fs::path recordingFolderFor(std::string_view xdgMusicDir, std::string_view xdgConfigHome,
                            std::string_view home) {
  fs::path music = xdgMusicDir;
  if (!music.is_absolute()) {
    const fs::path config =
        fs::path(xdgConfigHome).is_absolute() ? fs::path(xdgConfigHome) : fs::path(home) / ".config";
    music = musicFolderInUserDirs(config / "user-dirs.dirs", home);
  }
  if (music.empty()) music = fs::path(home) / "Music";
  return music / "Orvane";
}

fs::path recordingFolder() {
  auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  return recordingFolderFor(env("XDG_MUSIC_DIR"), env("XDG_CONFIG_HOME"), env("HOME"));
}

RecordTarget datedRecordTarget(const fs::path& folder, std::time_t when, RecordFormat format,
                               bool withCapture) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string ext(extensionOf(format));
  RecordTarget t;
  for (int n = 1;; ++n) {
    const std::string base = n == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(n);
    t.output = folder / (base + ext);
    t.capture = withCapture ? folder / (base + "_capture" + ext) : fs::path();
    std::error_code ec;
    if (!fs::exists(t.output, ec) && (t.capture.empty() || !fs::exists(t.capture, ec))) return t;
  }
}

Recorder::Recorder(std::int32_t sampleRate)
    : sampleRate_(sampleRate),
      ring_(kQueueBlocks),
      silence_(std::make_unique<std::int16_t[]>(kChannels * kMaxFrames)) {}

Recorder::~Recorder() { (void)stop(); }

Status Recorder::start(const RecordTarget& target) {
  if (isRecording())
    return Status::failure("a recording is running already (" + target_.output.string() + ")");
  (void)stop();  // a recording the writer ended: its message was available until now

  Result<SNDFILE*> out = openForWriting(target.output, sampleRate_);
  if (!out.ok()) return out.status();
  File output(*out);
  File capture;
  if (!target.capture.empty()) {
    Result<SNDFILE*> cap = openForWriting(target.capture, sampleRate_);
    if (!cap.ok()) {
      output.reset();
      std::error_code ec;
      fs::remove(target.output, ec);  // nothing recorded: leave nothing behind
      return cap.status();
    }
    capture.reset(*cap);
  }

  target_ = target;
  output_ = std::move(output);
  capture_ = std::move(capture);
  withCapture_ = static_cast<bool>(capture_);
  failure_.clear();
  framesWritten_.store(0, std::memory_order_relaxed);
  dropped_.store(0, std::memory_order_relaxed);
  finish_.store(false, std::memory_order_relaxed);
  ring_.discardAll();  // no writer runs and the taps are not armed: the ring is ours
  state_.store(State::Recording, std::memory_order_release);
  writer_ = std::thread([this] { writerLoop(); });
  armed_.store(true, std::memory_order_seq_cst);
  return Status::success();
}

Status Recorder::stop() {
  if (state() == State::Idle) return Status::success();
  // Pairs with the taps: after this no tap takes a block, and one that was
  // taking one has finished (its block is in the ring, for the writer).
  armed_.store(false, std::memory_order_seq_cst);
  while (tapping_.load(std::memory_order_seq_cst)) std::this_thread::yield();
  finish_.store(true, std::memory_order_release);
  if (writer_.joinable()) writer_.join();
  const Status ended = state() == State::Failed ? Status::failure(failure_) : Status::success();
  state_.store(State::Idle, std::memory_order_release);
  return ended;
}

void Recorder::captureTap(const std::int32_t* samples, std::int32_t frames) {
  tapping_.store(true, std::memory_order_seq_cst);
  if (armed_.load(std::memory_order_seq_cst) && withCapture_) {
    // The slot is the producer's until outputTap hands it over.
    if (Block* b = ring_.writeSlot()) {
      const std::int32_t n = std::clamp(frames, 0, kMaxFrames) * kChannels;
      for (std::int32_t i = 0; i < n; ++i) b->capture[i] = low16(samples[i]);
      captureStagedFor_ = blockCount_;
    }
  }
  tapping_.store(false, std::memory_order_release);
}

void Recorder::outputTap(const std::int32_t* samples, std::int32_t frames) {
  tapping_.store(true, std::memory_order_seq_cst);
  if (armed_.load(std::memory_order_seq_cst)) {
    if (Block* b = ring_.writeSlot()) {
      const std::int32_t n = std::clamp(frames, 0, kMaxFrames);
      // The same narrowing the sound card's conversion makes.
      for (std::int32_t i = 0; i < n * kChannels; ++i) b->output[i] = low16(samples[i]);
      b->frames = n;
      b->hasCapture = captureStagedFor_ == blockCount_;
      ring_.commitWrite();
    } else {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  tapping_.store(false, std::memory_order_release);
  ++blockCount_;
}

bool Recorder::writeBlock(const Block& b) {
  const sf_count_t n = b.frames;
  errno = 0;
  if (sf_writef_short(output_.get(), b.output.data(), n) != n) {
    failure_ = target_.output.string() + ": write failed (" + std::strerror(errno ? errno : EIO) + ")";
    return false;
  }
  if (capture_) {
    errno = 0;
    const std::int16_t* src = b.hasCapture ? b.capture.data() : silence_.get();
    if (sf_writef_short(capture_.get(), src, n) != n) {
      failure_ = target_.capture.string() + ": write failed (" + std::strerror(errno ? errno : EIO) + ")";
      return false;
    }
  }
  framesWritten_.fetch_add(n, std::memory_order_relaxed);
  return true;
}

void Recorder::writerLoop() {
  auto lastSync = std::chrono::steady_clock::now();
  for (;;) {
    // Read before draining: everything handed over before the stop request
    // is in the ring by then.
    const bool finishing = finish_.load(std::memory_order_acquire);
    bool wrote = false;
    while (const Block* b = ring_.readSlot()) {
      if (!writeBlock(*b)) {
        // Streaming goes on: only the taps stop taking blocks.
        armed_.store(false, std::memory_order_seq_cst);
        (void)closeFiles();
        failure_ += "; the recording stopped, " + keptNote();
        state_.store(State::Failed, std::memory_order_release);
        return;
      }
      ring_.commitRead();
      wrote = true;
    }
    if (wrote) {
      // A killed program leaves a file whose header counts what was
      // written up to the last batch.
      sf_command(output_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
      if (capture_) sf_command(capture_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
      const auto now = std::chrono::steady_clock::now();
      if (now - lastSync >= std::chrono::seconds(kSyncSeconds)) {
        // ... and a machine that loses power, one that counts what was
        // written up to the last second.
        sf_write_sync(output_.get());
        if (capture_) sf_write_sync(capture_.get());
        lastSync = now;
      }
    }
    if (finishing) break;
    std::this_thread::sleep_for(kPoll);
  }
  const Status closed = closeFiles();
  if (!closed.ok()) {
    failure_ = closed.message() + "; " + keptNote();
    state_.store(State::Failed, std::memory_order_release);
  }
}

Status Recorder::closeFiles() {
  Status st;
  if (output_ && sf_close(output_.release()) != 0) {
    st = Status::failure(target_.output.string() + ": could not be completed");
  }
  if (capture_ && sf_close(capture_.release()) != 0 && st.ok()) {
    st = Status::failure(target_.capture.string() + ": could not be completed");
  }
  return st;
}

std::string Recorder::keptNote() const {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", secondsWritten());
  return std::string(seconds) + " kept in " + target_.output.string();
}

}  // namespace orv
