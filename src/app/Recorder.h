#pragma once
// Recording what the program hears and sends while it streams: every block
// as it goes to the sound card (left: the processed receiver audio, right:
// the processed transmit audio), and on request the capture as it enters
// the chains, each into a 16-bit stereo WAV or FLAC file.
//
// The streaming thread only copies each block into a lock-free ring of
// fixed slots (never waits, never allocates; a full ring drops the block and
// counts it); a writer thread of the recorder's own empties the ring into the
// files. The files are visible under their names from the first block on and
// stay playable whatever happens to the program: the WAV header is brought up
// to date after every batch the writer takes from the ring, and the files are
// flushed to disk at least once a second (a FLAC stream needs no final
// header). A write that fails (a full disk, a lost drive) ends the recording
// on the writer thread with a message; everything written until then is
// kept, and streaming goes on untouched.
//
// Threads: start(), stop(), and the state and counters belong to one thread
// (the user-interface thread or the command line's main thread);
// captureTap() and outputTap() to the streaming thread. The writer thread is
// private.

#include <sndfile.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/SpscRing.h"
#include "base/Status.h"

namespace orv {

enum class RecordFormat { Wav, Flac };

// The format a file name asks for: FLAC for ".flac" (any case), else WAV.
RecordFormat recordFormatFor(const std::filesystem::path& file);
std::string_view extensionOf(RecordFormat format);

// Where recordings go: <music folder>/Orvane. The music folder is
// $XDG_MUSIC_DIR when it is an absolute path, else the one the desktop's
// user-dirs.dirs names (in $XDG_CONFIG_HOME, default ~/.config), else
// ~/Music. `xdgMusicDir`, `xdgConfigHome` and `home` are those variables'
// values (empty when unset).
std::filesystem::path recordingFolderFor(std::string_view xdgMusicDir, std::string_view xdgConfigHome,
                                         std::string_view home);
std::filesystem::path recordingFolder();  // for this process's environment

// What one recording writes; each file's name says its format
// (recordFormatFor).
struct RecordTarget {
  std::filesystem::path output;   // what goes to the sound card
  std::filesystem::path capture;  // the capture too; empty: not recorded
};

// Files named by the local date and time of `when` in `folder`:
// "2026-12-17_02-45-10.wav", and "2026-12-17_02-45-10_capture.wav" beside it
// when the capture is recorded. A name that is taken gets "-2", "-3"... so an
// earlier recording is never replaced.
RecordTarget datedRecordTarget(const std::filesystem::path& folder, std::time_t when, RecordFormat format,
                               bool withCapture);

class Recorder {
 public:
  static constexpr std::int32_t kChannels = 2;
  // The engine's block; longer blocks are cut to it.
  static constexpr std::int32_t kMaxFrames = 2048;
  // About 2.7 s of blocks at 24000 Hz: room for the writer to fall behind
  // while the disk is busy before blocks are dropped.
  static constexpr std::size_t kQueueBlocks = 32;
  // Seconds between the flushes to disk.
  static constexpr int kSyncSeconds = 1;

  enum class State {
    Idle,       // nothing recorded, or the last recording was stopped
    Recording,  // blocks are taken and written
    Failed,     // a write failed: the files are closed, stop() gives why
  };

  explicit Recorder(std::int32_t sampleRate);
  ~Recorder();  // stops a running recording cleanly
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the files (and the folders above them) and starts taking
  // blocks. A file that cannot be created is the failure, and nothing
  // records. A recording that is running is not disturbed: the call fails.
  Status start(const RecordTarget& target);
  // Ends the recording: every block taken so far is written, the headers
  // completed and the files closed. The failure of a recording the writer
  // had to end (or of the final close) comes back here, once. Idle: nothing
  // happens.
  Status stop();

  State state() const { return state_.load(std::memory_order_acquire); }
  bool isRecording() const { return state() == State::Recording; }
  // The files of the current (or last) recording.
  const RecordTarget& target() const { return target_; }
  // Frames written into the file so far, and blocks the full ring dropped.
  std::int64_t framesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
  double secondsWritten() const { return static_cast<double>(framesWritten()) / sampleRate_; }
  std::uint64_t droppedBlocks() const { return dropped_.load(std::memory_order_relaxed); }

  // Streaming thread, once per block: the block as it enters the chains
  // (before outputTap of the same block), and the block as it goes to the
  // sound card. `samples` holds `frames` interleaved stereo frames.
  void captureTap(const std::int32_t* samples, std::int32_t frames);
  void outputTap(const std::int32_t* samples, std::int32_t frames);

 private:
  struct Block;
  struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
  };
  using File = std::unique_ptr<SNDFILE, Closer>;

  void writerLoop();
  bool writeBlock(const Block& b);
  Status closeFiles();
  std::string keptNote() const;

  const std::int32_t sampleRate_;
  SpscRing<Block> ring_;
  // Silence written for the capture of a block whose capture was missed.
  std::unique_ptr<std::int16_t[]> silence_;

  RecordTarget target_;
  File output_, capture_;
  std::thread writer_;
  std::string failure_;  // the writer's, read after state_ says Failed

  std::atomic<State> state_{State::Idle};
  // The producer's handshake with stop(): blocks are taken only while armed,
  // and stop() waits out a tap that is in progress.
  std::atomic<bool> armed_{false};
  std::atomic<bool> tapping_{false};
  std::atomic<bool> finish_{false};
  std::atomic<std::int64_t> framesWritten_{0};
  std::atomic<std::uint64_t> dropped_{0};
  bool withCapture_ = false;  // set before arming

  // Streaming thread only: blocks seen, and the block whose capture sits in
  // the slot being filled.
  std::uint64_t blockCount_ = 0;
  std::uint64_t captureStagedFor_ = ~std::uint64_t{0};
};

}  // namespace orv
