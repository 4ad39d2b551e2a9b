#include "engine/PortAudioWave.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

std::string paError(PaError e) { return Pa_GetErrorText(e); }

bool sampleFormatFor(std::uint16_t bits, PaSampleFormat& out) {
  switch (bits) {
    case 8:
      out = paUInt8;
      return true;
    case 16:
      out = paInt16;
      return true;
    case 24:
      out = paInt24;
      return true;
    case 32:
      out = paInt32;
      return true;
    default:
      return false;
  }
}

void appendDirection(AudioDeviceList& list, bool input) {
  std::vector<AudioDeviceInfo>& out = input ? list.capture : list.playback;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  const PaDeviceIndex def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  auto channelsOf = [input](const PaDeviceInfo* d) {
    return input ? d->maxInputChannels : d->maxOutputChannels;
  };
  auto add = [&](PaDeviceIndex i, bool isDefault) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    if (!d || channelsOf(d) <= 0) return;
    AudioDeviceInfo info;
    info.number = static_cast<std::int32_t>(out.size());
    info.name = d->name ? d->name : "";
    const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
    info.hostApi = api && api->name ? api->name : "";
    info.systemDefault = isDefault;
    info.maxChannels = channelsOf(d);
    info.defaultSampleRate = d->defaultSampleRate;
    info.portAudioIndex = i;
    out.push_back(std::move(info));
  };
  if (def != paNoDevice && def >= 0 && def < count) add(def, true);
  for (PaDeviceIndex i = 0; i < count; ++i) {
    if (i != def) add(i, false);
  }
}

// Opens one direction's stream on device number `device`.
Status openStream(PortAudioSession& session, bool input, std::int32_t device, const WaveFormat& format,
                  PaStreamCallback* callback, void* user, PaStream** stream, std::string& description) {
  const char* side = input ? "capture" : "playback";
  if (!session.ok()) return Status::failure(std::string("sound system unavailable: ") + session.error());
  const AudioDeviceList list = session.devices();
  const std::vector<AudioDeviceInfo>& devs = input ? list.capture : list.playback;
  if (device < 0 || device >= static_cast<std::int32_t>(devs.size())) {
    return Status::failure("no " + std::string(side) + " device " + std::to_string(device) + " (" +
                           std::to_string(devs.size()) + " available)");
  }
  const AudioDeviceInfo& info = devs[static_cast<std::size_t>(device)];
  PaSampleFormat sampleFormat = 0;
  if (!sampleFormatFor(format.bitsPerSample, sampleFormat)) {
    return Status::failure(std::string(side) + " device " + info.name + ": " +
                           std::to_string(format.bitsPerSample) + "-bit samples are not supported");
  }
  const PaDeviceInfo* d = Pa_GetDeviceInfo(info.portAudioIndex);
  PaStreamParameters p{};
  p.device = info.portAudioIndex;
  p.channelCount = format.channels;
  p.sampleFormat = sampleFormat;
  // The loop hands over whole blocks of 85 ms; the driver's high-latency
  // setting keeps it clear of underruns without adding a block of delay.
  p.suggestedLatency = input ? d->defaultHighInputLatency : d->defaultHighOutputLatency;
  p.hostApiSpecificStreamInfo = nullptr;
  const PaError e = Pa_OpenStream(stream, input ? &p : nullptr, input ? nullptr : &p, format.samplesPerSec,
                                  paFramesPerBufferUnspecified, paNoFlag, callback, user);
  if (e != paNoError) {
    *stream = nullptr;
    return Status::failure(std::string(side) + " device " + std::to_string(device) + " (" + info.name +
                           "): " + paError(e));
  }
  description = info.name + " (" + info.hostApi + ")";
  return Status::success();
}

int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  static_cast<PortAudioCapture*>(user)->onFrames(input, frames);
  return paContinue;
}

int playbackCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* user) {
  static_cast<PortAudioPlayback*>(user)->onFrames(output, frames);
  return paContinue;
}

// Stops a stream and waits until its callback can no longer run.
void halt(PaStream* s) {
  if (s && Pa_IsStreamStopped(s) == 0) Pa_StopStream(s);
}

}  // namespace

namespace {

// While PortAudio probes its host APIs, the ALSA and JACK libraries print
// their own diagnostics for every configuration they try ("Unknown PCM",
// "Cannot connect to server"). PortAudio reports what matters through its
// result codes, so that chatter is kept off the user's terminal.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    if (devNull >= 0) ::close(devNull);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

PortAudioSession::PortAudioSession() {
  // Never let probing start a JACK server behind the user's back; a server
  // that is already running is still used.
  ::setenv("JACK_NO_START_SERVER", "1", 0);
  QuietStderr quiet;
  const PaError e = Pa_Initialize();
  ok_ = e == paNoError;
  if (!ok_) error_ = paError(e);
}

PortAudioSession::~PortAudioSession() {
  QuietStderr quiet;
  if (ok_) Pa_Terminate();
}

AudioDeviceList PortAudioSession::devices() const {
  AudioDeviceList list;
  if (!ok_) {
    list.error = error_;
    return list;
  }
  appendDirection(list, true);
  appendDirection(list, false);
  return list;
}

AudioDeviceList listAudioDevices() {
  PortAudioSession session;
  return session.devices();
}

// --- capture ----------------------------------------------------------------

PortAudioCapture::~PortAudioCapture() { close(); }

Status PortAudioCapture::open(std::int32_t device, const WaveFormat& format, WaveEvent& event) {
  if (stream_) return Status::failure("capture device is already open");
  event_ = &event;
  blockAlign_ = format.blockAlign;
  Status st = openStream(session_, true, device, format, &captureCallback, this, &stream_, description_);
  if (!st.ok()) {
    event_ = nullptr;
    return st;
  }
  event.signal();  // the open notification
  return st;
}

WaveResult PortAudioCapture::addBuffer(WaveHeader& h) {
  if (!stream_) return WaveResult::NotOpen;
  return queue_.add(h);
}

Status PortAudioCapture::start() {
  if (!stream_) return Status::failure("the capture device is not open");
  if (Pa_IsStreamStopped(stream_) == 1) {
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) return Status::failure("capture device (" + description_ + "): " + paError(e));
  }
  return Status::success();
}

WaveResult PortAudioCapture::reset() {
  if (!stream_) return WaveResult::NotOpen;
  halt(stream_);
  queue_.returnAll();
  return WaveResult::Ok;
}

WaveResult PortAudioCapture::close() {
  if (!stream_) return WaveResult::NotOpen;
  halt(stream_);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
  queue_.returnAll();
  if (event_) event_->signal();  // the close notification
  event_ = nullptr;
  return WaveResult::Ok;
}

void PortAudioCapture::onFrames(const void* input, unsigned long frames) {
  if (!input) return;
  queue_.deliver(static_cast<const std::byte*>(input), frames * blockAlign_, event_);
}

// --- playback ---------------------------------------------------------------

PortAudioPlayback::~PortAudioPlayback() { close(); }

Status PortAudioPlayback::open(std::int32_t device, const WaveFormat& format) {
  if (stream_) return Status::failure("playback device is already open");
  blockAlign_ = format.blockAlign;
  Status st = openStream(session_, false, device, format, &playbackCallback, this, &stream_, description_);
  if (!st.ok()) return st;
  // Playback runs from the open on: silence until a buffer is queued.
  const PaError e = Pa_StartStream(stream_);
  if (e != paNoError) {
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    return Status::failure("playback device " + std::to_string(device) + " (" + description_ +
                           "): " + paError(e));
  }
  return st;
}

WaveResult PortAudioPlayback::write(WaveHeader& h) {
  if (!stream_) return WaveResult::NotOpen;
  return queue_.add(h);
}

WaveResult PortAudioPlayback::reset() {
  if (!stream_) return WaveResult::NotOpen;
  halt(stream_);
  queue_.returnAll();
  // The device stays open and plays what is queued next.
  Pa_StartStream(stream_);
  return WaveResult::Ok;
}

WaveResult PortAudioPlayback::close() {
  if (!stream_) return WaveResult::NotOpen;
  halt(stream_);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
  queue_.returnAll();
  return WaveResult::Ok;
}

void PortAudioPlayback::onFrames(void* output, unsigned long frames) {
  auto* out = static_cast<std::byte*>(output);
  const std::size_t bytes = frames * blockAlign_;
  const std::size_t taken = queue_.take(out, bytes);
  std::memset(out + taken, 0, bytes - taken);
}

}  // namespace orv
