#include "engine/PortAudioWave.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/SharedLibrary.h"

namespace orv {

namespace {

// The sound library is opened when the session first initialises it, not
// when the program starts: `process`, `settings` and the rest never touch a
// sound card, and the library with the ALSA and JACK libraries it brings
// costs a few milliseconds of every start to map and relocate. It stays
// loaded for the rest of the process (the JACK library does not survive
// being unloaded).
struct PortAudioLibrary {
  decltype(&Pa_AbortStream) abortStream = nullptr;
  decltype(&Pa_CloseStream) closeStream = nullptr;
  decltype(&Pa_GetDefaultInputDevice) getDefaultInputDevice = nullptr;
  decltype(&Pa_GetDefaultOutputDevice) getDefaultOutputDevice = nullptr;
  decltype(&Pa_GetDeviceCount) getDeviceCount = nullptr;
  decltype(&Pa_GetDeviceInfo) getDeviceInfo = nullptr;
  decltype(&Pa_GetErrorText) getErrorText = nullptr;
  decltype(&Pa_GetHostApiInfo) getHostApiInfo = nullptr;
  decltype(&Pa_GetStreamInfo) getStreamInfo = nullptr;
  decltype(&Pa_Initialize) initialize = nullptr;
  decltype(&Pa_IsFormatSupported) isFormatSupported = nullptr;
  decltype(&Pa_IsStreamStopped) isStreamStopped = nullptr;
  decltype(&Pa_OpenStream) openStream = nullptr;
  decltype(&Pa_SetStreamFinishedCallback) setStreamFinishedCallback = nullptr;
  decltype(&Pa_StartStream) startStream = nullptr;
  decltype(&Pa_Terminate) terminate = nullptr;
};

PortAudioLibrary& pa() {
  static PortAudioLibrary library;
  return library;
}

// Under the session's lock. An empty text when the library is ready.
std::string loadLibrary() {
  static const std::string failed = [] {
    SharedLibrary lib("libportaudio.so.2");
    PortAudioLibrary a;
    lib.resolve("Pa_AbortStream", a.abortStream);
    lib.resolve("Pa_CloseStream", a.closeStream);
    lib.resolve("Pa_GetDefaultInputDevice", a.getDefaultInputDevice);
    lib.resolve("Pa_GetDefaultOutputDevice", a.getDefaultOutputDevice);
    lib.resolve("Pa_GetDeviceCount", a.getDeviceCount);
    lib.resolve("Pa_GetDeviceInfo", a.getDeviceInfo);
    lib.resolve("Pa_GetErrorText", a.getErrorText);
    lib.resolve("Pa_GetHostApiInfo", a.getHostApiInfo);
    lib.resolve("Pa_GetStreamInfo", a.getStreamInfo);
    lib.resolve("Pa_Initialize", a.initialize);
    lib.resolve("Pa_IsFormatSupported", a.isFormatSupported);
    lib.resolve("Pa_IsStreamStopped", a.isStreamStopped);
    lib.resolve("Pa_OpenStream", a.openStream);
    lib.resolve("Pa_SetStreamFinishedCallback", a.setStreamFinishedCallback);
    lib.resolve("Pa_StartStream", a.startStream);
    lib.resolve("Pa_Terminate", a.terminate);
    if (lib.error().empty()) pa() = a;
    return lib.error();
  }();
  return failed;
}

std::string paError(PaError e) { return pa().getErrorText(e); }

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
  const PaDeviceIndex count = pa().getDeviceCount();
  const PaDeviceIndex def = input ? pa().getDefaultInputDevice() : pa().getDefaultOutputDevice();
  auto channelsOf = [input](const PaDeviceInfo* d) {
    return input ? d->maxInputChannels : d->maxOutputChannels;
  };
  auto add = [&](PaDeviceIndex i, bool isDefault) {
    const PaDeviceInfo* d = pa().getDeviceInfo(i);
    if (!d || channelsOf(d) <= 0) return;
    AudioDeviceInfo info;
    info.number = static_cast<std::int32_t>(out.size());
    info.name = d->name ? d->name : "";
    const PaHostApiInfo* api = pa().getHostApiInfo(d->hostApi);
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

// While PortAudio probes its host APIs or opens and closes a stream, the
// library itself and the ALSA and JACK libraries under it print their own
// diagnostics ("Unknown PCM", "Cannot connect to server", "Expression
// 'paInvalidSampleRate' failed"). PortAudio reports what matters through its
// result codes, which come back as one line of ours, so that chatter is kept
// off the user's terminal. Standard error is one descriptor for the whole
// process: the redirection is counted, so overlapping quiet sections on two
// threads restore it once, when the last ends.
class QuietStderr {
 public:
  QuietStderr() {
    std::lock_guard<std::mutex> lock(mutex());
    if (depth()++ > 0) return;
    std::fflush(stderr);
    saved() = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved() >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    if (devNull >= 0) ::close(devNull);
  }
  ~QuietStderr() {
    std::lock_guard<std::mutex> lock(mutex());
    if (--depth() > 0) return;
    std::fflush(stderr);
    if (saved() >= 0) {
      ::dup2(saved(), STDERR_FILENO);
      ::close(saved());
      saved() = -1;
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static int& depth() {
    static int d = 0;
    return d;
  }
  static int& saved() {
    static int fd = -1;
    return fd;
  }
};

std::string rateText(std::int32_t rate) { return std::to_string(rate) + " Hz"; }

// Opens one direction's stream on device number `device`: at the format's
// rate when the device takes it, else at the first rate of candidateRates()
// it takes. The rate opened comes back in `rate`.
Status openStream(PortAudioSession& session, bool input, std::int32_t device, const WaveFormat& format,
                  PaStreamCallback* callback, void* user, PaStream** stream, std::string& description,
                  std::int32_t& rate) {
  const char* side = input ? "capture" : "playback";
  std::lock_guard<std::mutex> lock(session.lock());
  QuietStderr quiet;
  const AudioDeviceList list = session.devicesUnderLock();
  if (!list.error.empty()) return Status::failure("sound system unavailable: " + list.error);
  const std::vector<AudioDeviceInfo>& devs = input ? list.capture : list.playback;
  if (device < 0 || device >= static_cast<std::int32_t>(devs.size())) {
    return Status::failure("no " + std::string(side) + " device " + std::to_string(device) + " (" +
                           std::to_string(devs.size()) + " available)");
  }
  const AudioDeviceInfo& info = devs[static_cast<std::size_t>(device)];
  const std::string named = std::string(side) + " device " + std::to_string(device) + " (" + info.name + ")";
  PaSampleFormat sampleFormat = 0;
  if (!sampleFormatFor(format.bitsPerSample, sampleFormat)) {
    return Status::failure(std::string(side) + " device " + info.name + ": " +
                           std::to_string(format.bitsPerSample) + "-bit samples are not supported");
  }
  const PaDeviceInfo* d = pa().getDeviceInfo(info.portAudioIndex);
  PaStreamParameters p{};
  p.device = info.portAudioIndex;
  p.channelCount = format.channels;
  p.sampleFormat = sampleFormat;
  // The loop hands over whole blocks of 85 ms; the driver's high-latency
  // setting keeps it clear of underruns without adding a block of delay.
  p.suggestedLatency = input ? d->defaultHighInputLatency : d->defaultHighOutputLatency;
  p.hostApiSpecificStreamInfo = nullptr;
  const std::int32_t own = static_cast<std::int32_t>(format.samplesPerSec);
  std::vector<std::int32_t> rates = candidateRates(own, d->defaultSampleRate);
  // Only 16-bit frames are converted: other widths open at the format's
  // rate or not at all.
  if (sampleFormat != paInt16) rates.resize(1);
  PaError first = paNoError;
  for (std::int32_t r : rates) {
    PaError e = pa().isFormatSupported(input ? &p : nullptr, input ? nullptr : &p, r);
    if (e == paFormatIsSupported) {
      e = pa().openStream(stream, input ? &p : nullptr, input ? nullptr : &p, r, paFramesPerBufferUnspecified,
                          paNoFlag, callback, user);
    }
    if (e == paNoError) {
      session.streamOpened();
      rate = r;
      description = info.name + " (" + info.hostApi + ")";
      return Status::success();
    }
    *stream = nullptr;
    if (first == paNoError) first = e;
    // Only a refused rate is worth another try; anything else (the device is
    // busy or gone) would fail the same way at every rate.
    if (e != paInvalidSampleRate && e != paSampleFormatNotSupported && e != paInvalidChannelCount) break;
  }
  std::string why = paError(first);
  if (first == paInvalidSampleRate) {
    why += " (tried";
    for (std::size_t i = 0; i < rates.size(); ++i) why += (i ? ", " : " ") + std::to_string(rates[i]);
    why += " Hz)";
  }
  return Status::failure(named + ": " + why);
}

// Converts at the device boundary when the device runs at another rate.
Status setUpConversion(bool input, std::int32_t deviceRate, const WaveFormat& format, CaptureConversion* cap,
                       PlaybackConversion* play, std::string& description) {
  const std::int32_t own = static_cast<std::int32_t>(format.samplesPerSec);
  Status st = input ? cap->configure(deviceRate, own, format.channels)
                    : play->configure(own, deviceRate, format.channels);
  if (!st.ok()) return st;
  if (deviceRate != own) description += ", " + rateText(deviceRate) + " converted";
  return st;
}

double reportedLatency(PaStream* s, bool input) {
  const PaStreamInfo* info = pa().getStreamInfo(s);
  if (!info) return 0.0;
  return input ? info->inputLatency : info->outputLatency;
}

void countFlags(DeviceCounters& c, PaStreamCallbackFlags flags) {
  if (flags & (paInputOverflow | paOutputOverflow)) c.overrunFlags.fetch_add(1, std::memory_order_relaxed);
  if (flags & (paInputUnderflow | paOutputUnderflow)) c.underrunFlags.fetch_add(1, std::memory_order_relaxed);
}

int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags flags, void* user) {
  static_cast<PortAudioCapture*>(user)->onFrames(input, frames, flags);
  return paContinue;
}

int playbackCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags flags, void* user) {
  static_cast<PortAudioPlayback*>(user)->onFrames(output, frames, flags);
  return paContinue;
}

// Stops a stream and waits until its callback can no longer run. Aborted,
// not drained: a reset discards what is queued anyway, and a stream whose
// device or sound server has gone never drains (the library would wait for
// its driver thread for ever).
void halt(PortAudioSession& session, PaStream* s) {
  if (!s) return;
  std::lock_guard<std::mutex> lock(session.lock());
  QuietStderr quiet;
  if (pa().isStreamStopped(s) == 0) pa().abortStream(s);
}

void closeStream(PortAudioSession& session, PaStream* s) {
  std::lock_guard<std::mutex> lock(session.lock());
  QuietStderr quiet;
  if (pa().isStreamStopped(s) == 0) pa().abortStream(s);
  pa().closeStream(s);
  session.streamClosed();
}

}  // namespace

PortAudioSession& PortAudioSession::shared() {
  // Never terminated at exit: the process's end releases everything, and
  // terminating while a JACK server that went away is still known to the
  // library's JACK host crashes inside the JACK library.
  static PortAudioSession* session = new PortAudioSession;
  return *session;
}

PortAudioSession::PortAudioSession() {
  // Never let probing start a JACK server behind the user's back; a server
  // that is already running is still used.
  ::setenv("JACK_NO_START_SERVER", "1", 0);
  std::lock_guard<std::mutex> lock(mutex_);
  initialise();
}

PortAudioSession::~PortAudioSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  QuietStderr quiet;
  if (ok_) pa().terminate();
}

void PortAudioSession::initialise() {
  error_ = loadLibrary();
  if (!error_.empty()) {
    ok_ = false;
    return;
  }
  QuietStderr quiet;
  const PaError e = pa().initialize();
  ok_ = e == paNoError;
  error_ = ok_ ? std::string() : paError(e);
}

bool PortAudioSession::ok() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ok_;
}

std::string PortAudioSession::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool PortAudioSession::rescan() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (openStreams_ > 0) return false;
  {
    QuietStderr quiet;
    if (ok_) pa().terminate();
  }
  initialise();
  return true;
}

AudioDeviceList PortAudioSession::devicesUnderLock() const {
  AudioDeviceList list;
  if (!ok_) {
    list.error = error_;
    return list;
  }
  appendDirection(list, true);
  appendDirection(list, false);
  return list;
}

AudioDeviceList PortAudioSession::devices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devicesUnderLock();
}

AudioDeviceList listAudioDevices() { return PortAudioSession::shared().devices(); }

namespace {

template <class Device>
void onStreamFinished(void* user) {
  static_cast<Device*>(user)->onFinished();
}

}  // namespace

// --- capture ----------------------------------------------------------------

PortAudioCapture::~PortAudioCapture() { close(); }

Status PortAudioCapture::open(std::int32_t device, const WaveFormat& format, WaveEvent& event) {
  if (stream_) return Status::failure("capture device is already open");
  event_ = &event;
  blockAlign_ = format.blockAlign;
  counters_.reset();
  Status st =
      openStream(session_, true, device, format, &captureCallback, this, &stream_, description_, deviceRate_);
  if (st.ok()) st = setUpConversion(true, deviceRate_, format, &conversion_, nullptr, description_);
  if (!st.ok()) {
    if (stream_) closeStream(session_, stream_);
    stream_ = nullptr;
    event_ = nullptr;
    return st;
  }
  {
    std::lock_guard<std::mutex> lock(session_.lock());
    pa().setStreamFinishedCallback(stream_, &onStreamFinished<PortAudioCapture>);
    latency_ = reportedLatency(stream_, true);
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
  std::lock_guard<std::mutex> lock(session_.lock());
  QuietStderr quiet;
  if (pa().isStreamStopped(stream_) == 1) {
    const PaError e = pa().startStream(stream_);
    if (e != paNoError) return Status::failure("capture device " + description_ + ": " + paError(e));
  }
  return Status::success();
}

bool PortAudioCapture::steer(double correction) {
  if (!conversion_.active()) return false;
  conversion_.converter().steer(correction);
  return true;
}

WaveResult PortAudioCapture::reset() {
  if (!stream_) return WaveResult::NotOpen;
  halt(session_, stream_);
  queue_.returnAll();
  return WaveResult::Ok;
}

WaveResult PortAudioCapture::close() {
  if (!stream_) return WaveResult::NotOpen;
  closeStream(session_, stream_);
  stream_ = nullptr;
  queue_.returnAll();
  conversion_.release();
  if (event_) event_->signal();  // the close notification
  event_ = nullptr;
  return WaveResult::Ok;
}

void PortAudioCapture::onFrames(const void* input, unsigned long frames, unsigned long statusFlags) {
  counters_.callbacks.fetch_add(1, std::memory_order_relaxed);
  countFlags(counters_, statusFlags);
  if (!input) return;
  std::size_t lost = 0;
  if (conversion_.active()) {
    lost = conversion_.deliver(static_cast<const std::int16_t*>(input), frames, queue_, event_);
  } else {
    const std::size_t bytes = frames * blockAlign_;
    lost = (bytes - queue_.deliver(static_cast<const std::byte*>(input), bytes, event_)) / blockAlign_;
  }
  if (lost > 0) counters_.framesLost.fetch_add(lost, std::memory_order_relaxed);
}

// --- playback ---------------------------------------------------------------

PortAudioPlayback::~PortAudioPlayback() { close(); }

Status PortAudioPlayback::open(std::int32_t device, const WaveFormat& format) {
  if (stream_) return Status::failure("playback device is already open");
  blockAlign_ = format.blockAlign;
  counters_.reset();
  playing_ = false;
  Status st = openStream(session_, false, device, format, &playbackCallback, this, &stream_, description_,
                         deviceRate_);
  if (st.ok()) st = setUpConversion(false, deviceRate_, format, nullptr, &conversion_, description_);
  if (st.ok()) {
    std::lock_guard<std::mutex> lock(session_.lock());
    QuietStderr quiet;
    pa().setStreamFinishedCallback(stream_, &onStreamFinished<PortAudioPlayback>);
    latency_ = reportedLatency(stream_, false);
    // Playback runs from the open on: silence until a buffer is queued.
    const PaError e = pa().startStream(stream_);
    if (e != paNoError)
      st = Status::failure("playback device " + std::to_string(device) + " (" + description_ +
                           "): " + paError(e));
  }
  if (!st.ok()) {
    if (stream_) closeStream(session_, stream_);
    stream_ = nullptr;
    conversion_.release();
  }
  return st;
}

WaveResult PortAudioPlayback::write(WaveHeader& h) {
  if (!stream_) return WaveResult::NotOpen;
  return queue_.add(h);
}

bool PortAudioPlayback::steer(double correction) {
  if (!conversion_.active()) return false;
  conversion_.converter().steer(correction);
  return true;
}

std::int64_t PortAudioPlayback::queuedFrames() const {
  return blockAlign_ > 0 ? queue_.queuedBytes() / static_cast<std::int64_t>(blockAlign_) : 0;
}

WaveResult PortAudioPlayback::reset() {
  if (!stream_) return WaveResult::NotOpen;
  halt(session_, stream_);
  queue_.returnAll();
  playing_ = false;
  // The device stays open and plays what is queued next.
  std::lock_guard<std::mutex> lock(session_.lock());
  QuietStderr quiet;
  pa().startStream(stream_);
  return WaveResult::Ok;
}

WaveResult PortAudioPlayback::close() {
  if (!stream_) return WaveResult::NotOpen;
  closeStream(session_, stream_);
  stream_ = nullptr;
  queue_.returnAll();
  conversion_.release();
  return WaveResult::Ok;
}

void PortAudioPlayback::onFrames(void* output, unsigned long frames, unsigned long statusFlags) {
  counters_.callbacks.fetch_add(1, std::memory_order_relaxed);
  countFlags(counters_, statusFlags);
  std::size_t silent = 0;
  if (conversion_.active()) {
    const bool had = queue_.hasBuffer();
    silent = conversion_.take(static_cast<std::int16_t*>(output), frames, queue_);
    if (had) playing_ = true;
  } else {
    auto* out = static_cast<std::byte*>(output);
    const std::size_t bytes = frames * blockAlign_;
    const std::size_t taken = queue_.take(out, bytes);
    std::memset(out + taken, 0, bytes - taken);
    if (taken > 0) playing_ = true;
    silent = (bytes - taken) / blockAlign_;
  }
  // Silence before the first buffer is the device starting, not an underrun.
  if (playing_ && silent > 0) counters_.silentFrames.fetch_add(silent, std::memory_order_relaxed);
}

}  // namespace orv
