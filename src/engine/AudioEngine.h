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
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Elements.h"
#include "engine/ChannelSwap.h"
#include "engine/PortAudioWave.h"
#include "engine/SoundCardStream.h"

namespace orv {

class ClockedWave;

// Supplied: the devices come from DeviceConfig::supply (a test's device
// that opens slowly, say), opened and closed like the virtual device.
enum class DeviceBackend { PortAudio, File, Virtual, Supplied };

// Which devices START opens. Chosen while the engine is idle.
struct DeviceConfig {
  DeviceBackend backend = DeviceBackend::PortAudio;
  std::int32_t inputDevice = 0;   // PortAudio: capture device number (default first)
  std::int32_t outputDevice = 0;  // PortAudio: playback device number (default first)
  std::string captureFile;        // File: WAV to capture from (empty: silence)
  std::string playbackFile;       // File: WAV to play into (empty: discarded)
  bool paced = true;              // File/Virtual: real time; false: lock-step, as fast as the loop runs
  // PortAudio: devices by name. A name wins over the number; a name not in
  // the device list has the list read afresh once before START gives up.
  std::string inputName;
  std::string outputName;
  // Supplied: makes the devices at every START.
  std::function<std::unique_ptr<ClockedWave>()> supply;
};

// Where the engine stands, for the front ends. Every change bumps the
// revision, so a reader that polls sees each one.
enum class EngineState { Idle, Starting, Streaming, Stopping };

struct EngineStatus {
  EngineState state = EngineState::Idle;
  std::uint64_t revision = 0;
  // The streaming ended on its own (a device stopped delivering) or START
  // failed; `message` says why in one line. Cleared by the next START.
  bool failed = false;
  std::string message;
  // What the last START opened (empty while idle).
  std::string description;
  // The names of the sound-card devices the last successful START opened
  // (empty for a side on a file or the virtual device), kept after the run
  // ends so that the same devices can be opened again by name.
  std::string captureName;
  std::string playbackName;
};

// One side of the stream as it runs.
struct EngineSide {
  std::int32_t deviceRate = 0;  // the rate the device runs at
  bool converted = false;       // converted to and from the block road's rate
};

// Counters and delay while streaming (and what the last run ended with).
struct EngineFigures {
  EngineSide capture;
  EngineSide playback;
  std::uint64_t blocks = 0;
  // The sound library's status flags: input lost, output made up.
  std::uint64_t overrunFlags = 0;
  std::uint64_t underrunFlags = 0;
  // Blocks that never reached playback, and blocks sent through twice.
  std::uint64_t blocksDropped = 0;
  std::uint64_t blocksRepeated = 0;
  // Captured frames with no buffer to go to; frames played as silence.
  std::uint64_t framesLost = 0;
  std::uint64_t silentFrames = 0;
  // Capture to playback: the loop's block, the playback queue and the
  // latencies the sound library reports.
  double delaySeconds = 0.0;
  // The steering's ratio correction (0.001: 0.1 % faster).
  double correction = 0.0;

  std::uint64_t overruns() const { return overrunFlags + blocksDropped + (framesLost > 0 ? 1 : 0); }
  std::uint64_t underruns() const { return underrunFlags + blocksRepeated + (silentFrames > 0 ? 1 : 0); }
  // The stream's health in words, the same for the window's status line and
  // run's summary: "overruns 0, underruns 0 (blocks dropped 0, repeated 0);
  // capture 48000 Hz converted, playback 24000 Hz; delay 190 ms".
  std::string describe() const;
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
  // A side that has not moved for this many block periods has stopped
  // delivering; before its first callback it gets the start allowance.
  static constexpr int kStallBlocks = 4;
  static constexpr int kStartAllowanceMs = 3000;
  static constexpr int kWatchIntervalMs = 40;

  EventLink blockDone;      // last step of a block: swapped for playback
  EventLink blockCaptured;  // first step of a block: captured and swapped
  DataPin swapInput;        // 1 swaps the captured channels
  DataPin swapOutput;       // 1 swaps the channels sent to playback
  // Fired after every change of status() (a START or STOP done, a device
  // that stopped delivering), on whichever engine thread made the change:
  // the streaming side's watchdog or the worker. A window must hand it over
  // to its own thread and never touch its widgets from the call.
  EventLink statusChanged;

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
  // START and STOP off the caller's thread: the devices are opened and
  // closed on the engine's worker, in the order asked; status() and
  // statusChanged tell how it went. The window never waits on a device.
  void requestStart();
  void requestStop();
  // Requests not yet carried out by the worker.
  bool busy() const;
  // Waits until the worker has carried out every request (before an exit,
  // or a START or STOP on the caller's own thread).
  void finishRequests();

  EngineStatus status() const;
  EngineFigures figures() const;
  // Reads the list of sound devices afresh (devices plugged in or a sound
  // server started since); refused while streaming.
  static bool rescanDevices() { return PortAudioSession::shared().rescan(); }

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
  enum class Command { Start, Stop };
  void wire();
  Status startLocked();
  void stopLocked();
  void setStatus(EngineState state, bool failed, std::string message);
  void watch(std::uint64_t generation);
  void stopWatch();
  void work();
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

  // START and STOP from any thread, one at a time.
  std::recursive_mutex control_;
  // The watchdog: runs while streaming, stops both devices when a side stops
  // delivering.
  std::thread watch_;
  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  bool watchQuit_ = false;
  std::atomic<std::uint64_t> generation_{0};

  mutable std::mutex statusMutex_;
  EngineStatus status_;
  EngineFigures lastFigures_;

  // The worker for requestStart/requestStop.
  std::thread worker_;
  std::mutex workMutex_;
  std::condition_variable workCv_;
  std::deque<Command> commands_;
  bool working_ = false;
  bool workerQuit_ = false;
};

}  // namespace orv
