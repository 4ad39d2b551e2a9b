#pragma once
// Full-duplex streaming between the sound card and the SampleBuffer.
//
// Two capture and two playback buffers circulate through the wave devices.
// Each wake-up of the buffer event runs one pass: the previously processed
// block goes to playback, the newest captured block is converted into the
// SampleBuffer, and BlockReady runs the whole processing chain on the
// streaming thread before the loop waits again.
//
// About 1.4 MB of fixed storage: meant to be a member of a container created
// once for the whole program (the audio engine), never a stack object.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/Params.h"
#include "base/SampleBuffer.h"
#include "engine/DeviceRate.h"
#include "engine/WaveDevice.h"

namespace orv {

// What the loop saw while it streamed, counted on the streaming thread and
// read from any other. Reset at start.
struct StreamFigures {
  std::atomic<std::uint64_t> passes{0};
  // Passes whose block could not be queued for playback because both
  // playback buffers were still queued: the block before it is lost.
  std::atomic<std::uint64_t> blocksDropped{0};
  // Passes that found no newly captured block and sent the previous one
  // through the chain again.
  std::atomic<std::uint64_t> blocksRepeated{0};
  // The playback queue's depth before a block is queued, smoothed, in frames
  // of the block road; and the ratio correction the steering applies.
  std::atomic<double> queueDepth{0.0};
  std::atomic<double> correction{0.0};
  // The depth seen at the last pass, as it was (frames).
  std::atomic<std::int64_t> lastDepth{0};

  void reset() {
    passes.store(0);
    blocksDropped.store(0);
    blocksRepeated.store(0);
    queueDepth.store(0.0);
    correction.store(0.0);
    lastDepth.store(0);
  }
};

class SoundCardStream {
 public:
  static constexpr std::int32_t kSlotCount = 8;
  static constexpr std::size_t kSlotBytes = 80004;
  static constexpr std::size_t kScratchValues = 40002;
  // How long Stop lets the devices settle after the reset before the headers
  // are released.
  static constexpr int kStopPauseMs = 200;

  // Read by start() in this order.
  DataPin framesPerBlock, inBits, outBits, inChannels, outChannels, inRate, outRate, inDevice, outDevice;
  EventLink blockReady;

  SoundCardStream() = default;
  SoundCardStream(const SoundCardStream&) = delete;
  SoundCardStream& operator=(const SoundCardStream&) = delete;

  // The devices start() opens; they must outlive the streaming.
  void setDevices(CaptureDevice* capture, PlaybackDevice* playback) {
    capture_ = capture;
    playback_ = playback;
  }

  // Opens both devices, queues two capture and two playback buffers and
  // starts capture. A device that cannot be opened is reported and leaves
  // the stream closed (nothing to stop). Calling it while open changes
  // nothing.
  Status start(TData in);
  Status start() {
    TData in;
    return start(in);
  }

  // The streaming loop: passes until a stop request is seen at the top of a
  // pass. Runs on the streaming thread.
  void streamLoop(TData in = {});
  // One pass: waits for the buffer event, then (unless a stop was requested,
  // in which case it returns false without touching anything) sends, picks,
  // converts, re-queues and fires blockReady.
  bool runPass();

  // Any thread: makes the loop end at the top of its next pass (wakes it if
  // it is waiting). start() clears the request.
  void requestStop();

  // Resets and closes both devices. Call only after the loop has ended. Does
  // nothing when the stream is not open (before the first start, or twice).
  void stop(TData in = {});

  // The SampleBuffer's handle.
  void samples(TData& out) { buffer_.samplesVar(out); }
  SampleBuffer& sampleBuffer() { return buffer_; }

  bool isOpen() const { return open_; }
  // How the last stop ended: a failure when what was played could not be
  // kept (a playback file that could not be written).
  const Status& lastStopStatus() const { return lastStop_; }
  std::int32_t currentInputIndex() const { return currentInput_; }
  std::int32_t currentOutputIndex() const { return currentOutput_; }
  std::int32_t bytesPerBuffer() const { return bytesPerBuffer_; }
  const WaveFormat& inputFormat() const { return inFormat_; }
  const WaveFormat& outputFormat() const { return outFormat_; }
  WaveEvent& bufferEvent() { return event_; }
  const StreamFigures& figures() const { return figures_; }
  CaptureDevice* captureDevice() const { return capture_; }
  PlaybackDevice* playbackDevice() const { return playback_; }

 private:
  using Slot = std::array<std::byte, kSlotBytes>;
  // Holds the playback queue's depth by steering whichever side converts.
  void steer();

  SampleBuffer buffer_;
  // Only two slots of each side and their first bytesPerBuffer bytes are
  // used; they are left unzeroed (start() silences those bytes of the two
  // of each side it queues), so a program that never streams never pages
  // them in.
  std::array<Slot, kSlotCount> inSlots_;
  std::array<Slot, kSlotCount> outSlots_;
  std::array<WaveHeader, kSlotCount> inHeaders_{};
  std::array<WaveHeader, kSlotCount> outHeaders_{};
  std::array<std::int16_t, kScratchValues> scratch_;  // written before it is read
  std::int32_t inCount_ = 0;
  std::int32_t outCount_ = 0;
  WaveFormat inFormat_{};
  WaveFormat outFormat_{};
  std::int32_t bytesPerBuffer_ = 0;
  // Latched at start: the converted span and whether a conversion is defined.
  std::size_t copyBytes_ = 0;
  std::int32_t lastIndex_ = -1;
  bool pcm16_ = false;
  std::int32_t currentInput_ = 0;   // kept across stop and start
  std::int32_t currentOutput_ = 0;  // kept across stop and start
  WaveEvent event_;
  // Streaming thread: whether a captured block has arrived since start (the
  // passes before it are the open notification, not repeats).
  bool capturing_ = false;
  DriftSteering steering_;
  StreamFigures figures_;
  CaptureDevice* capture_ = nullptr;
  PlaybackDevice* playback_ = nullptr;
  std::atomic<bool> stoppedMark_{false};
  std::atomic<bool> stopRequested_{false};
  bool open_ = false;  // UI thread only
  Status lastStop_;    // UI thread only
};

}  // namespace orv
