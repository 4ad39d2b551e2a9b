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
#include "engine/WaveDevice.h"

namespace orv {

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

 private:
  using Slot = std::array<std::byte, kSlotBytes>;

  SampleBuffer buffer_;
  std::array<Slot, kSlotCount> inSlots_{};
  std::array<Slot, kSlotCount> outSlots_{};
  std::array<WaveHeader, kSlotCount> inHeaders_{};
  std::array<WaveHeader, kSlotCount> outHeaders_{};
  std::array<std::int16_t, kScratchValues> scratch_{};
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
  CaptureDevice* capture_ = nullptr;
  PlaybackDevice* playback_ = nullptr;
  std::atomic<bool> stoppedMark_{false};
  std::atomic<bool> stopRequested_{false};
  bool open_ = false;  // UI thread only
  Status lastStop_;    // UI thread only
};

}  // namespace orv
