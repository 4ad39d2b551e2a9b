#pragma once
// The wave-device layer the streaming loop is written against.
//
// It keeps exactly what the loop relies on from a classic buffer-queue audio
// interface: the owner prepares headers over its own buffers and queues them;
// the device fills (capture) or drains (playback) the queued buffers in queue
// order, sets each header's done flag and, for capture, signals one event per
// filled buffer. Queueing a buffer that is still queued is refused and changes
// nothing; a reset hands every queued buffer back marked done.
//
// Thread model: the owner (UI thread at start and stop, the streaming thread
// while streaming) queues headers; the device's own thread (a driver callback
// or a clock thread) consumes them. The queue between them is a lock-free
// single-producer/single-consumer ring, the done flag is published with
// release/acquire, and the event is an atomic word with futex-backed
// wait/notify: the device side never blocks, locks or allocates.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/Status.h"

namespace orv {

struct WaveFormat {
  std::uint16_t formatTag = 1;  // PCM
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t extraSize = 0;

  static WaveFormat pcm(std::int32_t channels, std::int32_t rate, std::int32_t bits);
};

enum class WaveResult {
  Ok,
  StillQueued,  // the buffer is queued already: the request changed nothing
  Unprepared,   // the header was not prepared
  NotOpen,      // no device is open
  QueueFull,
};

// Header flag bits.
inline constexpr std::uint32_t kHeaderDone = 1;
inline constexpr std::uint32_t kHeaderPrepared = 2;
inline constexpr std::uint32_t kHeaderInQueue = 16;

struct WaveHeader {
  std::byte* data = nullptr;
  std::uint32_t bufferLength = 0;
  std::uint32_t bytesRecorded = 0;  // written by the device before it sets done
  std::atomic<std::uint32_t> flags{0};

  bool done() const { return (flags.load(std::memory_order_acquire) & kHeaderDone) != 0; }
  bool queued() const { return (flags.load(std::memory_order_acquire) & kHeaderInQueue) != 0; }
};

// Auto-reset event: signal() sets it (several signals before a wait collapse
// into one wake-up), wait() blocks until it is set and clears it.
//
// An atomic word with C++20 wait/notify rather than a semaphore: the event is
// a boolean, not a counter (a binary semaphore released twice is undefined),
// and on Linux a 32-bit atomic's notify is a waiter-count check plus a futex
// wake, so the driver callback that signals never locks or allocates.
class WaveEvent {
 public:
  void signal() {
    if (state_.exchange(1, std::memory_order_acq_rel) == 0) state_.notify_one();
  }
  void wait() {
    while (state_.exchange(0, std::memory_order_acq_rel) == 0) state_.wait(0, std::memory_order_acquire);
  }
  // Not signalled (a freshly created event).
  void clear() { state_.store(0, std::memory_order_release); }
  bool isSignalled() const { return state_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<std::uint32_t> state_{0};
};

// A sequence number to sleep on until something of interest changed; bump()
// wakes every sleeper. Lock-free on the bumping side.
class WakeCounter {
 public:
  std::uint32_t current() const { return value_.load(std::memory_order_acquire); }
  void bump() {
    value_.fetch_add(1, std::memory_order_acq_rel);
    value_.notify_all();
  }
  void waitChange(std::uint32_t seen) const { value_.wait(seen, std::memory_order_acquire); }

 private:
  std::atomic<std::uint32_t> value_{0};
};

// Buffer bytes that the owner and the device may touch at the same moment
// (the loop converts the slot of a header that is still queued right after
// start, exactly as the platform allows) are copied as relaxed atomic bytes,
// so such an overlap is a benign race rather than undefined behaviour.
void storeShared(std::byte* shared, const std::byte* src, std::size_t n);
void loadShared(std::byte* dst, const std::byte* shared, std::size_t n);

// Single-producer (owner) single-consumer (device) ring of queued headers.
class HeaderQueue {
 public:
  static constexpr std::size_t kCapacity = 16;  // more than the 8 headers an owner can have

  // Owner side.
  WaveResult push(WaveHeader& h);

  // Device side.
  WaveHeader* front() const;
  // Hands the front buffer back: done set, no longer queued.
  void completeFront();
  bool empty() const { return front() == nullptr; }

 private:
  std::array<WaveHeader*, kCapacity> ring_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

// Device side of a capture queue: frames are stored into the queued buffers
// in queue order; each buffer that becomes full is marked done and signals
// the event.
class CaptureQueue {
 public:
  WaveResult add(WaveHeader& h) { return queue_.push(h); }

  // Device thread: stores up to `bytes`; returns how many found a buffer
  // (the rest is lost, as on an overrun).
  std::size_t deliver(const std::byte* src, std::size_t bytes, WaveEvent* event);
  bool hasBuffer() const { return !queue_.empty(); }
  // Buffers filled so far (device thread).
  std::uint64_t completed() const { return completed_; }
  // Length of the buffer being filled, 0 when none is queued.
  std::uint32_t frontLength() const;

  // Only while no device thread runs: every queued buffer back, marked done
  // (a partly filled one reports what it holds).
  void returnAll();

 private:
  HeaderQueue queue_;
  std::size_t cursor_ = 0;  // device thread only
  std::uint64_t completed_ = 0;
};

// Device side of a playback queue: frames are taken from the queued buffers
// in queue order; each buffer that has been played entirely is marked done.
class PlaybackQueue {
 public:
  WaveResult add(WaveHeader& h);

  // Device thread: copies up to `bytes` of queued audio into dst and returns
  // how many; the caller plays silence for the rest (an underrun).
  std::size_t take(std::byte* dst, std::size_t bytes);
  bool hasBuffer() const { return !queue_.empty(); }
  std::uint32_t frontLength() const;
  // Any thread: bytes queued and not yet played.
  std::int64_t queuedBytes() const { return queued_.load(std::memory_order_acquire); }

  void returnAll();

 private:
  HeaderQueue queue_;
  std::size_t cursor_ = 0;
  std::atomic<std::int64_t> queued_{0};
};

// What a device saw go wrong while it ran, counted on its own thread and
// read from any other. Reset when the device opens.
struct DeviceCounters {
  // The sound library flagged lost input or output it had to make up.
  std::atomic<std::uint64_t> overrunFlags{0};
  std::atomic<std::uint64_t> underrunFlags{0};
  // Captured frames that found no queued buffer; frames played as silence
  // because nothing was queued (after the first buffer played).
  std::atomic<std::uint64_t> framesLost{0};
  std::atomic<std::uint64_t> silentFrames{0};
  // Callbacks (or clock ticks) so far: a watchdog sees a device that stopped
  // delivering by this standing still.
  std::atomic<std::uint64_t> callbacks{0};
  // The sound library ended the stream on its own (the device vanished, the
  // sound server went away).
  std::atomic<bool> ended{false};

  void reset() {
    overrunFlags.store(0);
    underrunFlags.store(0);
    framesLost.store(0);
    silentFrames.store(0);
    callbacks.store(0);
    ended.store(false);
  }
};

// Preparing and unpreparing a header is the same for every device: it marks
// the header usable; a queued header can be neither prepared nor unprepared.
WaveResult prepareWaveHeader(WaveHeader& h);
WaveResult unprepareWaveHeader(WaveHeader& h);

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Opens capture device number `device`; the event is signalled once now,
  // once per filled buffer and once at close.
  virtual Status open(std::int32_t device, const WaveFormat& format, WaveEvent& event) = 0;
  virtual WaveResult prepareHeader(WaveHeader& h) { return prepareWaveHeader(h); }
  virtual WaveResult unprepareHeader(WaveHeader& h) { return unprepareWaveHeader(h); }
  virtual WaveResult addBuffer(WaveHeader& h) = 0;
  // Starts capture; a device that cannot start says why.
  virtual Status start() = 0;
  virtual WaveResult reset() = 0;
  virtual WaveResult close() = 0;
  // What is in use, for the window and the command line.
  virtual std::string description() const = 0;
  // The rate the device runs at (0: the format's, nothing converted).
  virtual std::int32_t deviceRate() const { return 0; }
  // Steers the conversion ratio (see DriftSteering); false when this side
  // does not convert and cannot be steered.
  virtual bool steer(double) { return false; }
  // Input latency the sound library reports, in seconds.
  virtual double latencySeconds() const { return 0.0; }
  DeviceCounters& counters() { return counters_; }
  const DeviceCounters& counters() const { return counters_; }

 protected:
  DeviceCounters counters_;
};

class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;
  // Opens playback device number `device`; it plays queued buffers at once
  // (silence when none is queued).
  virtual Status open(std::int32_t device, const WaveFormat& format) = 0;
  virtual WaveResult prepareHeader(WaveHeader& h) { return prepareWaveHeader(h); }
  virtual WaveResult unprepareHeader(WaveHeader& h) { return unprepareWaveHeader(h); }
  virtual WaveResult write(WaveHeader& h) = 0;
  virtual WaveResult reset() = 0;
  virtual WaveResult close() = 0;
  virtual std::string description() const = 0;
  // After close: why what was played since open did not arrive complete
  // (a recording that could not be written); success when it did.
  virtual Status closeStatus() const { return {}; }
  virtual std::int32_t deviceRate() const { return 0; }
  virtual bool steer(double) { return false; }
  virtual double latencySeconds() const { return 0.0; }
  // Frames of the block road queued and not yet played (any thread).
  virtual std::int64_t queuedFrames() const { return 0; }
  DeviceCounters& counters() { return counters_; }
  const DeviceCounters& counters() const { return counters_; }

 protected:
  DeviceCounters counters_;
};

}  // namespace orv
