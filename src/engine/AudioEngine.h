#pragma once
// The audio engine: the stream format as constants, the streaming thread
// that runs the sound-card loop, and the two channel swaps around the
// processing chains. (The spectrum analysis is a block of its own beside
// it: engine/SpectrumAnalysis.h.)
//
// The block clock, on the streaming thread, one pass per captured block:
//   stream BlockReady -> input swap -> blockCaptured -> (the chains, the
//   analysis copy) -> blockProcessed() -> output swap -> blockDone.
//
// About 1.4 MB of fixed storage: create one engine for the whole program
// (a member of the system or on the heap), never on the stack.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/Elements.h"
#include "engine/ChannelSwap.h"
#include "engine/PortAudioWave.h"
#include "engine/SoundCardStream.h"

namespace orv {

enum class DeviceBackend { PortAudio, File, Virtual };

// Which devices START opens. Chosen while the engine is idle.
struct DeviceConfig {
  DeviceBackend backend = DeviceBackend::PortAudio;
  std::int32_t inputDevice = 0;   // PortAudio: capture device number (default first)
  std::int32_t outputDevice = 0;  // PortAudio: playback device number (default first)
  std::string captureFile;        // File: WAV to capture from (empty: silence)
  std::string playbackFile;       // File: WAV to play into (empty: discarded)
  bool paced = true;              // File/Virtual: real time; false: lock-step, as fast as the loop runs
};

class EngineDevices;

class AudioEngine {
 public:
  static constexpr std::int32_t kChannels = 2;
  static constexpr std::int32_t kSampleRate = 24000;
  static constexpr std::int32_t kFramesPerBlock = 2048;
  static constexpr std::int32_t kBits = 16;
  static constexpr std::int32_t kDevice = 0;
  static constexpr int kFirstPassDelayMs = 10;

  EventLink blockDone;      // last step of a block: swapped for playback
  EventLink blockCaptured;  // first step of a block: captured and swapped
  DataPin swapInput;        // 1 swaps the captured channels
  DataPin swapOutput;       // 1 swaps the channels sent to playback

  AudioEngine();
  // Stops streaming first when it is still running.
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Ignored while streaming: the devices in use stay as they are.
  void setDeviceConfig(const DeviceConfig& config);
  const DeviceConfig& deviceConfig() const { return config_; }

  // START: opens the devices and starts the streaming thread. When a device
  // cannot be opened the reason comes back and the engine stays idle.
  // While streaming it changes nothing.
  Status startStreaming(TData in = {});
  // STOP: ends the loop at the top of a pass, then resets and closes the
  // devices. Idle: nothing happens.
  void stopStreaming(TData in = {});
  // The block is processed (and copied for the analysis): the output swap,
  // then blockDone.
  void blockProcessed(TData in = {});

  // The values the engine offers.
  void sampleRate(TData& out) { out = TData::ofInt(kSampleRate); }
  void framesPerBlock(TData& out) { out = TData::ofInt(kFramesPerBlock); }
  void samples(TData& out) { stream_.samples(out); }

  bool isStreaming() const { return streaming_.load(std::memory_order_acquire); }
  // What the last START opened (or why it failed), for the window and the
  // command line.
  const std::string& deviceDescription() const { return description_; }
  const Status& lastStartStatus() const { return lastStart_; }
  // After STOP: whether everything played was kept (see SoundCardStream).
  const Status& lastStopStatus() const { return stream_.lastStopStatus(); }
  // File backend: the capture file has been read to its end.
  bool captureEnded() const;
  // File backend: the capture file has ended and everything captured has
  // reached the playback file, paced or not.
  bool captureFinished() const;
  // File/Virtual backends: progress counters (0 on a sound card).
  std::uint64_t buffersCaptured() const;
  std::uint64_t framesPlayed() const;

  // Numbered capture and playback devices, the system default first.
  static AudioDeviceList listDevices() { return listAudioDevices(); }

  SoundCardStream& stream() { return stream_; }

 private:
  void wire();
  void onBlockReady(TData& d) { inSwap_.process(d); }
  void onCaptured(TData& d) { fire(blockCaptured, d); }
  void onOutputSwapped(TData& d) { fire(blockDone, d); }
  void pullSwapInput(TData& out) { out = swapInput.pull(); }
  void pullSwapOutput(TData& out) { out = swapOutput.pull(); }

  DeviceConfig config_;

  Constant channels_ = Constant::ofInt(kChannels);
  Constant rate_ = Constant::ofInt(kSampleRate);
  Constant frames_ = Constant::ofInt(kFramesPerBlock);
  Constant bits_ = Constant::ofInt(kBits);
  Constant inDevice_ = Constant::ofInt(kDevice);
  Constant outDevice_ = Constant::ofInt(kDevice);

  SoundCardStream stream_;
  ChannelSwap inSwap_;
  ChannelSwap outSwap_;

  std::unique_ptr<EngineDevices> devices_;
  std::thread thread_;
  std::atomic<bool> streaming_{false};
  std::string description_;
  Status lastStart_;
};

}  // namespace orv
