#include "engine/AudioEngine.h"

#include <chrono>

#include "engine/ClockedWave.h"
#include "engine/FileWave.h"

namespace orv {

// The devices one START opens, alive until the matching STOP.
class EngineDevices {
 public:
  static std::unique_ptr<EngineDevices> build(const DeviceConfig& config);

  // Declared so that the session is released last.
  std::unique_ptr<PortAudioSession> session;
  std::unique_ptr<PortAudioCapture> paCapture;
  std::unique_ptr<PortAudioPlayback> paPlayback;
  std::unique_ptr<ClockedWave> clocked;
  CaptureDevice* capture = nullptr;
  PlaybackDevice* playback = nullptr;
  std::int32_t inDevice = 0;
  std::int32_t outDevice = 0;
  std::string note;  // why a virtual device stands in

 private:
  ClockedWave& virtualDevice() {
    if (!clocked) clocked = std::make_unique<VirtualWave>(ClockMode::RealTime);
    return *clocked;
  }
};

std::unique_ptr<EngineDevices> EngineDevices::build(const DeviceConfig& config) {
  auto d = std::make_unique<EngineDevices>();
  const ClockMode mode = config.paced ? ClockMode::RealTime : ClockMode::LockStep;
  switch (config.backend) {
    case DeviceBackend::File:
      d->clocked = std::make_unique<FileWave>(config.captureFile, config.playbackFile, mode);
      d->capture = &d->clocked->capture();
      d->playback = &d->clocked->playback();
      return d;
    case DeviceBackend::Virtual:
      d->clocked = std::make_unique<VirtualWave>(mode);
      d->capture = &d->clocked->capture();
      d->playback = &d->clocked->playback();
      return d;
    case DeviceBackend::PortAudio:
      break;
  }

  d->session = std::make_unique<PortAudioSession>();
  if (!d->session->ok()) {
    d->note = "sound system unavailable (" + d->session->error() + "), running on the virtual device";
    d->capture = &d->virtualDevice().capture();
    d->playback = &d->virtualDevice().playback();
    return d;
  }
  const AudioDeviceList list = d->session->devices();
  if (list.capture.empty()) {
    d->note = "no capture device found, capturing from the virtual device";
    d->capture = &d->virtualDevice().capture();
  } else {
    d->paCapture = std::make_unique<PortAudioCapture>(*d->session);
    d->capture = d->paCapture.get();
    d->inDevice = config.inputDevice;
  }
  if (list.playback.empty()) {
    d->note += d->note.empty() ? "" : "; ";
    d->note += "no playback device found, playing to the virtual device";
    d->playback = &d->virtualDevice().playback();
  } else {
    d->paPlayback = std::make_unique<PortAudioPlayback>(*d->session);
    d->playback = d->paPlayback.get();
    d->outDevice = config.outputDevice;
  }
  return d;
}

AudioEngine::AudioEngine() { wire(); }

AudioEngine::~AudioEngine() { stopStreaming(); }

void AudioEngine::wire() {
  stream_.framesPerBlock = frames_.var();
  stream_.inBits = bits_.var();
  stream_.outBits = bits_.var();
  stream_.inChannels = channels_.var();
  stream_.outChannels = channels_.var();
  stream_.inRate = rate_.var();
  stream_.outRate = rate_.var();
  stream_.inDevice = inDevice_.var();
  stream_.outDevice = outDevice_.var();
  stream_.blockReady = EventLink::to<&AudioEngine::onBlockReady>(*this);
  stream_.sampleBuffer().setFramesPerBlock(kFramesPerBlock);
  const EventLink samplesVar = EventLink::to<&SoundCardStream::samples>(stream_);

  inSwap_.swap = EventLink::to<&AudioEngine::pullSwapInput>(*this);
  inSwap_.frameCount = frames_.var();
  inSwap_.samples = samplesVar;
  inSwap_.done = EventLink::to<&AudioEngine::onCaptured>(*this);

  outSwap_.swap = EventLink::to<&AudioEngine::pullSwapOutput>(*this);
  outSwap_.frameCount = frames_.var();
  outSwap_.samples = samplesVar;
  outSwap_.done = EventLink::to<&AudioEngine::onOutputSwapped>(*this);
}

void AudioEngine::setDeviceConfig(const DeviceConfig& config) {
  if (isStreaming()) return;
  config_ = config;
}

Status AudioEngine::startStreaming(TData) {
  if (isStreaming()) return Status::success();
  std::unique_ptr<EngineDevices> devices = EngineDevices::build(config_);
  inDevice_.data = TData::ofInt(devices->inDevice);
  outDevice_.data = TData::ofInt(devices->outDevice);
  stream_.setDevices(devices->capture, devices->playback);
  Status st = stream_.start();
  lastStart_ = st;
  if (!st.ok()) {
    stream_.setDevices(nullptr, nullptr);
    description_.clear();
    return st;
  }
  devices_ = std::move(devices);
  description_ =
      "capture: " + devices_->capture->description() + "; playback: " + devices_->playback->description();
  if (!devices_->note.empty()) description_ += " (" + devices_->note + ")";
  streaming_.store(true, std::memory_order_release);
  thread_ = std::thread([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirstPassDelayMs));
    stream_.streamLoop();
  });
  return st;
}

void AudioEngine::stopStreaming(TData) {
  if (!isStreaming()) return;
  // The loop ends at the top of its next pass; the request also wakes it,
  // and nothing the loop waits for depends on this thread.
  stream_.requestStop();
  if (thread_.joinable()) thread_.join();
  stream_.stop();
  stream_.setDevices(nullptr, nullptr);
  devices_.reset();
  streaming_.store(false, std::memory_order_release);
}

void AudioEngine::blockProcessed(TData in) { outSwap_.process(in); }

bool AudioEngine::captureEnded() const {
  return devices_ && devices_->clocked && devices_->clocked->captureEnded();
}

bool AudioEngine::captureFinished() const {
  if (!devices_ || !devices_->clocked) return false;
  return devices_->clocked->playedOut();
}

std::uint64_t AudioEngine::buffersCaptured() const {
  return devices_ && devices_->clocked ? devices_->clocked->buffersCaptured() : 0;
}

std::uint64_t AudioEngine::framesPlayed() const {
  return devices_ && devices_->clocked ? devices_->clocked->framesPlayed() : 0;
}

}  // namespace orv
