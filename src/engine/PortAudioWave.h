#pragma once
// The sound-card backend on PortAudio: one input stream for capture, one
// output stream for playback, each moving frames between the driver and the
// queued buffers in its callback. The callbacks only copy, flip atomic flags
// and signal the buffer event: they never block, lock or allocate.
//
// Device numbers count the capture devices and the playback devices
// separately, the system's default device first, then every other device of
// that direction in PortAudio's order, so that device 0 is the one a user
// expects.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DeviceRate.h"
#include "engine/WaveDevice.h"

typedef void PaStream;  // as portaudio.h declares it

namespace orv {

struct AudioDeviceInfo {
  std::int32_t number = 0;  // the device number used to open it
  std::string name;
  std::string hostApi;
  bool systemDefault = false;
  std::int32_t maxChannels = 0;
  double defaultSampleRate = 0.0;
  std::int32_t portAudioIndex = -1;
};

struct AudioDeviceList {
  std::vector<AudioDeviceInfo> capture;
  std::vector<AudioDeviceInfo> playback;
  std::string error;  // set when the audio system could not be reached
};

// PortAudio initialised once for the process. Initialising it afresh at
// every START costs time and memory the library and the ALSA and JACK
// libraries under it do not all give back; the device list it reads at
// initialisation is read again only on request (rescan), for devices
// plugged in or sound servers started since.
//
// Every call into the library goes through the session's lock, so the
// window's thread, a worker that opens devices and the engine's watchdog may
// use it side by side.
class PortAudioSession {
 public:
  // The process's one session, initialised at its first use.
  static PortAudioSession& shared();

  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  bool ok() const;
  std::string error() const;
  AudioDeviceList devices() const;
  // Terminates and initialises the library again so that its device list
  // is current. Refused (false) while any stream of the session is open.
  bool rescan();

  std::mutex& lock() const { return mutex_; }
  // Under lock(): the list as devices() gives it.
  AudioDeviceList devicesUnderLock() const;
  // Under lock(): streams opened and not yet closed.
  void streamOpened() { ++openStreams_; }
  void streamClosed() { --openStreams_; }

 private:
  PortAudioSession();
  ~PortAudioSession();
  void initialise();

  mutable std::mutex mutex_;
  bool ok_ = false;
  std::string error_;
  int openStreams_ = 0;
};

// Every capture and playback device, numbered as the engine opens them.
AudioDeviceList listAudioDevices();

class PortAudioCapture final : public CaptureDevice {
 public:
  explicit PortAudioCapture(PortAudioSession& session) : session_(session) {}
  ~PortAudioCapture() override;

  Status open(std::int32_t device, const WaveFormat& format, WaveEvent& event) override;
  WaveResult addBuffer(WaveHeader& h) override;
  Status start() override;
  WaveResult reset() override;
  WaveResult close() override;
  std::string description() const override { return description_; }
  std::int32_t deviceRate() const override { return deviceRate_; }
  bool steer(double correction) override;
  double latencySeconds() const override { return latency_; }

  // The driver's callbacks (its thread).
  void onFrames(const void* input, unsigned long frames, unsigned long statusFlags);
  void onFinished() { counters_.ended.store(true, std::memory_order_release); }

 private:
  PortAudioSession& session_;
  PaStream* stream_ = nullptr;
  WaveEvent* event_ = nullptr;
  std::size_t blockAlign_ = 0;
  CaptureQueue queue_;
  CaptureConversion conversion_;
  std::string description_;
  std::int32_t deviceRate_ = 0;
  double latency_ = 0.0;
};

class PortAudioPlayback final : public PlaybackDevice {
 public:
  explicit PortAudioPlayback(PortAudioSession& session) : session_(session) {}
  ~PortAudioPlayback() override;

  Status open(std::int32_t device, const WaveFormat& format) override;
  WaveResult write(WaveHeader& h) override;
  WaveResult reset() override;
  WaveResult close() override;
  std::string description() const override { return description_; }
  std::int32_t deviceRate() const override { return deviceRate_; }
  bool steer(double correction) override;
  double latencySeconds() const override { return latency_; }
  std::int64_t queuedFrames() const override;

  void onFrames(void* output, unsigned long frames, unsigned long statusFlags);
  void onFinished() { counters_.ended.store(true, std::memory_order_release); }

 private:
  PortAudioSession& session_;
  PaStream* stream_ = nullptr;
  std::size_t blockAlign_ = 0;
  PlaybackQueue queue_;
  PlaybackConversion conversion_;
  bool playing_ = false;  // driver thread: a queued buffer has been played
  std::string description_;
  std::int32_t deviceRate_ = 0;
  double latency_ = 0.0;
};

}  // namespace orv
