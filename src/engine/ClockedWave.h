#pragma once
// A capture and a playback device driven by a clock thread of their own
// instead of a sound card: the base of the file backend (capture from a WAV
// file, playback into one) and of the virtual device (silence in, nothing
// out).
//
// Two ways to keep time:
//  - RealTime: every tick moves one buffer's worth of frames, at the pace of
//    the sample rate, whether or not the owner keeps up (an overrun loses
//    captured frames, an underrun plays silence), like a sound card.
//  - LockStep: as fast as the streaming loop runs, and never ahead of it:
//    before each tick the loop must have answered every wake-up it was given
//    (one capture re-queue attempt per pass, its last device call); then one
//    playback buffer is consumed and one capture buffer filled. Nothing is
//    dropped, so a run is reproducible to the bit.
//  - Simulated: two device clocks of their own, each at a nominal rate that
//    may differ from the stream format's (the side then converts, as a sound
//    card at another rate does) and a skew, ticking one driver period at a
//    time in the order their simulated times fall. Time moves on only once
//    the streaming loop has answered every wake-up, so an hour of two
//    drifting cards runs in seconds and the same every time.
//
// One device number exists on each side: 0.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/DeviceRate.h"
#include "engine/WaveDevice.h"

namespace orv {

enum class ClockMode { RealTime, LockStep, Simulated };

// One side's device clock in Simulated mode.
struct SimulatedClock {
  std::int32_t rate = 0;     // the device's nominal rate; 0: the stream format's
  double skew = 0.0;         // how much faster than nominal it runs (0.001: +0.1 %)
  std::size_t period = 512;  // frames per driver period, at the device's rate
};

class ClockedWave {
 public:
  explicit ClockedWave(ClockMode mode);
  virtual ~ClockedWave();
  ClockedWave(const ClockedWave&) = delete;
  ClockedWave& operator=(const ClockedWave&) = delete;

  CaptureDevice& capture() { return capture_; }
  PlaybackDevice& playback() { return playback_; }
  ClockMode mode() const { return mode_; }
  // Simulated mode: the two device clocks; set while both sides are closed.
  void setSimulatedClocks(const SimulatedClock& capture, const SimulatedClock& playback);
  // Simulated mode: seconds of simulated time since capture started.
  double simulatedSeconds() const { return simSeconds_.load(std::memory_order_acquire); }

  // Progress, readable from any thread.
  std::uint64_t buffersCaptured() const { return buffersCaptured_.load(std::memory_order_acquire); }
  std::uint64_t framesPlayed() const { return framesPlayed_.load(std::memory_order_acquire); }
  std::uint64_t framesDropped() const { return framesDropped_.load(std::memory_order_acquire); }
  // The capture source has delivered its last frame (a file has ended).
  bool captureEnded() const { return captureEnded_.load(std::memory_order_acquire); }
  // The source has ended and its last block has been played; the clock has
  // stopped (in real time it runs on only once the owner resets a side).
  bool playedOut() const { return playedOut_.load(std::memory_order_acquire); }

 protected:
  // Frame source and sink. open/close run on the owner's thread with the
  // clock stopped; read/write run on the clock thread.
  virtual Status openSource(const WaveFormat& format);
  // Fills up to `frames` frames; returns how many the source had (the rest
  // is silence). Returning fewer marks the end of the source.
  virtual std::size_t readSource(std::byte* dst, std::size_t frames);
  virtual void closeSource() {}
  virtual Status openSink(const WaveFormat& format);
  virtual void writeSink(const std::byte* src, std::size_t frames);
  virtual void closeSink() {}
  // Why the sink's output is incomplete (read after closeSink); empty if not.
  virtual Status sinkStatus() const { return {}; }
  virtual std::string captureName() const = 0;
  virtual std::string playbackName() const = 0;

  // Every concrete class calls this first in its destructor: it closes both
  // sides while the hooks above are still its own.
  void shutdown();

 private:
  class Capture final : public CaptureDevice {
   public:
    explicit Capture(ClockedWave& w) : w_(w) {}
    Status open(std::int32_t device, const WaveFormat& format, WaveEvent& event) override;
    WaveResult addBuffer(WaveHeader& h) override;
    Status start() override;
    WaveResult reset() override;
    WaveResult close() override;
    std::string description() const override { return w_.captureName(); }
    std::int32_t deviceRate() const override { return w_.capConv_.active() ? w_.simCapture_.rate : 0; }
    bool steer(double correction) override;

   private:
    ClockedWave& w_;
  };
  class Playback final : public PlaybackDevice {
   public:
    explicit Playback(ClockedWave& w) : w_(w) {}
    Status open(std::int32_t device, const WaveFormat& format) override;
    WaveResult write(WaveHeader& h) override;
    WaveResult reset() override;
    WaveResult close() override;
    std::string description() const override { return w_.playbackName(); }
    Status closeStatus() const override { return w_.sinkStatus(); }
    std::int32_t deviceRate() const override { return w_.playConv_.active() ? w_.simPlayback_.rate : 0; }
    bool steer(double correction) override;
    std::int64_t queuedFrames() const override;

   private:
    ClockedWave& w_;
  };

  void startClock();
  void stopClock();
  bool clockNeeded() const;
  void run();
  bool waitForLoop();
  std::size_t tickFrames();
  // True when a queued buffer was played (not an underrun's silence).
  bool playTick(std::size_t frames);
  void captureTick(std::size_t frames);
  void runSimulated();
  bool waitAnswered();
  void simulatedCaptureTick();
  void simulatedPlayTick();

  static constexpr std::size_t kTempBytes = 80004;

  const ClockMode mode_;
  Capture capture_{*this};
  Playback playback_{*this};

  CaptureQueue capQueue_;
  PlaybackQueue playQueue_;
  WaveFormat capFormat_{};
  WaveFormat playFormat_{};
  WaveEvent* event_ = nullptr;

  // Simulated mode: the device clocks and the conversions at their rates.
  SimulatedClock simCapture_;
  SimulatedClock simPlayback_;
  CaptureConversion capConv_;
  PlaybackConversion playConv_;
  std::atomic<double> simSeconds_{0.0};

  // Changed by the owner only while the clock is stopped, except capRunning_,
  // which the streaming thread reads when it counts re-queue attempts.
  bool capOpen_ = false;
  std::atomic<bool> capRunning_{false};
  bool playOpen_ = false;

  // Lock-step bookkeeping: wake-ups given to the loop, re-queue attempts seen.
  std::uint64_t signalsGiven_ = 0;  // clock thread (and owner while stopped)
  std::atomic<std::uint64_t> queueAttempts_{0};
  WakeCounter wake_;

  // Clock-thread state.
  std::size_t lastTickFrames_ = 0;
  // Ticks run since the capture source ended (in real time only those that
  // played a queued buffer). Once the last captured block has been played
  // the clock stops, so a run over a file ends with that block, paced or
  // not.
  static constexpr std::uint32_t kFlushTicks = 3;
  std::uint32_t ticksAfterEnd_ = 0;
  bool playing_ = false;  // a buffer has been played since open or reset
  // Aligned for sources and sinks that work on 16-bit samples.
  alignas(8) std::array<std::byte, kTempBytes> capTemp_{};
  alignas(8) std::array<std::byte, kTempBytes> playTemp_{};

  std::atomic<std::uint64_t> buffersCaptured_{0};
  std::atomic<std::uint64_t> framesPlayed_{0};
  std::atomic<std::uint64_t> framesDropped_{0};
  std::atomic<bool> captureEnded_{false};
  std::atomic<bool> playedOut_{false};

  std::thread clock_;
  std::mutex sleepMutex_;  // only the owner (stop) and the clock thread (sleep)
  std::condition_variable sleepCv_;
  std::atomic<bool> stopClock_{false};
};

// The fallback device: a silent capture and a discarding playback, paced in
// real time, so the program always runs.
class VirtualWave final : public ClockedWave {
 public:
  explicit VirtualWave(ClockMode mode = ClockMode::RealTime) : ClockedWave(mode) {}
  ~VirtualWave() override { shutdown(); }

 protected:
  std::string captureName() const override { return "virtual device (silence)"; }
  std::string playbackName() const override { return "virtual device (discarded)"; }
};

}  // namespace orv
