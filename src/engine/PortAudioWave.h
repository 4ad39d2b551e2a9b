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
#include <string>
#include <vector>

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

// PortAudio initialised for the lifetime of the object.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  AudioDeviceList devices() const;

 private:
  bool ok_ = false;
  std::string error_;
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

  // The driver's callback (its thread).
  void onFrames(const void* input, unsigned long frames);

 private:
  PortAudioSession& session_;
  PaStream* stream_ = nullptr;
  WaveEvent* event_ = nullptr;
  std::size_t blockAlign_ = 0;
  CaptureQueue queue_;
  std::string description_;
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

  void onFrames(void* output, unsigned long frames);

 private:
  PortAudioSession& session_;
  PaStream* stream_ = nullptr;
  std::size_t blockAlign_ = 0;
  PlaybackQueue queue_;
  std::string description_;
};

}  // namespace orv
