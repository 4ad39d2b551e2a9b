#include "engine/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/ClockedWave.h"
#include "engine/FileWave.h"

namespace orv {

// The devices one START opens, alive until the matching STOP.
class EngineDevices {
 public:
  // Always returns an object. A named device that cannot be found is reported in failure, and its
  // side's pointer may then stay null, so failure must be checked before the pointers are used.
  static std::unique_ptr<EngineDevices> build(const DeviceConfig& config);

  std::unique_ptr<PortAudioCapture> paCapture;
  std::unique_ptr<PortAudioPlayback> paPlayback;
  std::unique_ptr<ClockedWave> clocked;
  // These borrow from the owners above or from clocked. This object must therefore outlive any
  // stream that was given them.
  CaptureDevice* capture = nullptr;
  PlaybackDevice* playback = nullptr;
  // Sound-card numbers handed on to the stream. They are -1 when a requested name was not found.
  std::int32_t inDevice = 0;
  std::int32_t outDevice = 0;
  std::string note;     // why a virtual device stands in
  std::string failure;  // a named device that is not there
  std::string captureName;
  std::string playbackName;

 private:
  // Created on first use, so a missing capture side and a missing playback side share one
  // real-time virtual device, whatever config.paced says.
  ClockedWave& virtualDevice() {
    if (!clocked) clocked = std::make_unique<VirtualWave>(ClockMode::RealTime);
    return *clocked;
  }
};

namespace {

// The number of the device called `name`, or -1.
std::int32_t numberOf(const std::vector<AudioDeviceInfo>& devices, const std::string& name) {
  const auto it = std::find_if(devices.begin(), devices.end(),
                               [&name](const AudioDeviceInfo& d) { return d.name == name; });
  // Gives the device's own number field, not its position in the list.
  return it == devices.end() ? -1 : it->number;
}

}  // namespace

std::unique_ptr<EngineDevices> EngineDevices::build(const DeviceConfig& config) {
  auto d = std::make_unique<EngineDevices>();
  // Paced file or virtual devices follow the wall clock; otherwise each tick waits for the loop.
  const ClockMode mode = config.paced ? ClockMode::RealTime : ClockMode::LockStep;
  switch (config.backend) {
    case DeviceBackend::File:
      d->clocked = std::make_unique<FileWave>(config.captureFile, config.playbackFile, mode);
      d->capture = &d->clocked->capture();
      d->playback = &d->clocked->playback();
      return d;
    case DeviceBackend::Virtual:
    case DeviceBackend::Supplied:
      // Supplied with no supply function falls back to a fresh virtual device.
      d->clocked = config.backend == DeviceBackend::Supplied && config.supply
                       ? config.supply()
                       : std::make_unique<VirtualWave>(mode);
      d->capture = &d->clocked->capture();
      d->playback = &d->clocked->playback();
      return d;
    case DeviceBackend::PortAudio:
      break;
  }

  PortAudioSession& session = PortAudioSession::shared();
  // When a named device or any device of a side is missing, the list is
  // read afresh: a device that came back under another place (or a sound
  // server started since) is in the new list. Never otherwise: reading it
  // means closing the sound library's connections, and closing one to a
  // sound server that has died aborts inside the library; a device that came
  // back under its name opens from the list as it is.
  AudioDeviceList list = session.devices();
  const auto missing = [&list, &config] {
    return list.capture.empty() || list.playback.empty() ||
           (!config.inputName.empty() && numberOf(list.capture, config.inputName) < 0) ||
           (!config.outputName.empty() && numberOf(list.playback, config.outputName) < 0);
  };
  // The old list stays when the rescan is refused.
  if (missing() && session.rescan()) list = session.devices();
  // A sound-system error is not a START failure: both sides run on the virtual device, and only
  // the note tells why.
  if (!list.error.empty()) {
    d->note = "sound system unavailable (" + list.error + "), running on the virtual device";
    d->capture = &d->virtualDevice().capture();
    d->playback = &d->virtualDevice().playback();
    return d;
  }
  // A device asked for by name is that device or nothing: no stand-in.
  if (list.capture.empty() && !config.inputName.empty()) {
    d->failure = "capture device " + config.inputName + " is not there";
  } else if (list.capture.empty()) {
    d->note = "no capture device found, capturing from the virtual device";
    d->capture = &d->virtualDevice().capture();
  } else {
    d->paCapture = std::make_unique<PortAudioCapture>(session);
    d->capture = d->paCapture.get();
    // A name overrides the number. A name that is not found yields -1, which sets failure just
    // below.
    d->inDevice = config.inputName.empty() ? config.inputDevice : numberOf(list.capture, config.inputName);
    if (d->inDevice < 0) d->failure = "capture device " + config.inputName + " is not there";
    // The name is read only for a number inside the list. Otherwise captureName stays empty, and
    // status shows no name for this side.
    if (d->inDevice >= 0 && d->inDevice < static_cast<std::int32_t>(list.capture.size()))
      d->captureName = list.capture[static_cast<std::size_t>(d->inDevice)].name;
  }
  if (list.playback.empty() && !config.outputName.empty()) {
    // Only the first failure is kept, so when both sides are missing the message names the capture
    // device.
    if (d->failure.empty()) d->failure = "playback device " + config.outputName + " is not there";
  } else if (list.playback.empty()) {
    // Notes from both sides are joined with "; ".
    d->note += d->note.empty() ? "" : "; ";
    d->note += "no playback device found, playing to the virtual device";
    d->playback = &d->virtualDevice().playback();
  } else {
    d->paPlayback = std::make_unique<PortAudioPlayback>(session);
    d->playback = d->paPlayback.get();
    d->outDevice =
        config.outputName.empty() ? config.outputDevice : numberOf(list.playback, config.outputName);
    if (d->outDevice < 0 && d->failure.empty())
      d->failure = "playback device " + config.outputName + " is not there";
    if (d->outDevice >= 0 && d->outDevice < static_cast<std::int32_t>(list.playback.size()))
      d->playbackName = list.playback[static_cast<std::size_t>(d->outDevice)].name;
  }
  return d;
}

// With delaySeconds 0.19, lround(190.0) prints "delay 190 ms". A side with converted set appends "
// converted" after its rate.
std::string EngineFigures::describe() const {
  auto side = [](const char* name, const EngineSide& s) {
    return std::string(name) + " " + std::to_string(s.deviceRate) + " Hz" + (s.converted ? " converted" : "");
  };
  return "overruns " + std::to_string(overruns()) + ", underruns " + std::to_string(underruns()) +
         " (blocks dropped " + std::to_string(blocksDropped) + ", repeated " +
         std::to_string(blocksRepeated) + "); " + side("capture", capture) + ", " +
         side("playback", playback) + "; delay " +
         std::to_string(static_cast<long>(std::lround(delaySeconds * 1000.0))) + " ms";
}

// Connects the constants and the swaps once. Every START reuses the same wiring.
AudioEngine::AudioEngine() { wire(); }

// Pending commands are dropped and the worker told to quit before it is joined, so a queued START
// never runs after destruction begins.
AudioEngine::~AudioEngine() {
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    workerQuit_ = true;
    commands_.clear();
  }
  workCv_.notify_all();
  if (worker_.joinable()) worker_.join();
  stopStreaming();
  stopWatch();
}

void AudioEngine::wire() {
  // Both directions of the stream share one set of constants, so input and output always use the
  // same format.
  stream_.framesPerBlock = frames_.var();
  stream_.inBits = bits_.var();
  stream_.outBits = bits_.var();
  stream_.inChannels = channels_.var();
  stream_.outChannels = channels_.var();
  stream_.inRate = rate_.var();
  stream_.outRate = rate_.var();
  stream_.inDevice = inDevice_.var();
  stream_.outDevice = outDevice_.var();
  // Each captured block goes stream → onBlockReady → input swap → onCaptured → blockCaptured.
  stream_.blockReady = EventLink::to<&AudioEngine::onBlockReady>(*this);
  stream_.sampleBuffer().setFramesPerBlock(kFramesPerBlock);
  // Both swaps work on the same sample array the stream exposes.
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
  // The change is dropped without notice while streaming. Callers must stop first.
  if (isStreaming()) return;
  config_ = config;
}

Status AudioEngine::startStreaming(TData) {
  // The control lock is held across the whole START, including both status changes. A watchdog
  // started inside therefore waits until START has finished.
  std::lock_guard<std::recursive_mutex> lock(control_);
  // An engine already streaming reports success and leaves the status untouched.
  if (isStreaming()) return Status::success();
  setStatus(EngineState::Starting, false, {});
  const Status st = startLocked();
  if (st.ok()) {
    setStatus(EngineState::Streaming, false, {});
  } else {
    setStatus(EngineState::Idle, true, st.message());
  }
  return st;
}

Status AudioEngine::startLocked() {
  // A watchdog that stopped the previous run returns without being joined, so it is joined here
  // before a new one is assigned to watch_.
  stopWatch();  // a watchdog that stopped the last run has ended; collect it
  std::unique_ptr<EngineDevices> devices = EngineDevices::build(config_);
  Status st = devices->failure.empty() ? Status::success() : Status::failure(devices->failure);
  if (st.ok()) {
    // The chosen device numbers reach the stream through the constants wired to inDevice and
    // outDevice.
    inDevice_.data = TData::ofInt(devices->inDevice);
    outDevice_.data = TData::ofInt(devices->outDevice);
    stream_.setDevices(devices->capture, devices->playback);
    st = stream_.start();
  }
  lastStart_ = st;
  if (!st.ok()) {
    // The stream holds raw pointers into devices, which is destroyed on return. They are cleared
    // first.
    stream_.setDevices(nullptr, nullptr);
    description_.clear();
    return st;
  }
  // devices_ is replaced only after a successful start, so figures() and the clocked queries never
  // see a half-opened set.
  devices_ = std::move(devices);
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.captureName = devices_->captureName;
    status_.playbackName = devices_->playbackName;
  }
  description_ =
      "capture: " + devices_->capture->description() + "; playback: " + devices_->playback->description();
  if (!devices_->note.empty()) description_ += " (" + devices_->note + ")";
  // Release pairs with the acquire in isStreaming(). Anyone who sees true also sees devices_ and
  // description_ set.
  streaming_.store(true, std::memory_order_release);
  thread_ = std::thread([this] {
    // The first pass starts kFirstPassDelayMs (10 ms) after START returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirstPassDelayMs));
    stream_.streamLoop();
  });
  // Only sound cards are watched: a file or the virtual device never stops
  // on its own (a capture file's end is the run's end, not a failure).
  if (devices_->paCapture || devices_->paPlayback) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    watchQuit_ = false;
    // Each run gets a new number. A watchdog compares it before stopping anything, so one left
    // over from an earlier run cannot stop a later run.
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    watch_ = std::thread([this, generation] { watch(generation); });
  }
  return st;
}

void AudioEngine::stopStreaming(TData) {
  // The watchdog is ended first, outside the control lock it may be waiting
  // for; a watchdog that is stopping the devices itself finishes first.
  stopWatch();
  std::lock_guard<std::recursive_mutex> lock(control_);
  // STOP on an idle engine leaves the status, and any failure message in it, as they are.
  if (!isStreaming()) return;
  setStatus(EngineState::Stopping, false, {});
  stopLocked();
  setStatus(EngineState::Idle, false, {});
}

// Runs with control_ already held, by STOP or by the watchdog.
void AudioEngine::stopLocked() {
  {
    // The figures of the run that ends stay readable.
    const EngineFigures last = figures();
    std::lock_guard<std::mutex> lock(statusMutex_);
    lastFigures_ = last;
  }
  // The loop ends at the top of its next pass; the request also wakes it,
  // and nothing the loop waits for depends on this thread.
  stream_.requestStop();
  // The loop still uses the devices, so it must be joined before the stream is stopped and the
  // devices are detached and destroyed.
  if (thread_.joinable()) thread_.join();
  stream_.stop();
  stream_.setDevices(nullptr, nullptr);
  devices_.reset();
  // Cleared last, so isStreaming() stays true until the devices are gone.
  streaming_.store(false, std::memory_order_release);
}

void AudioEngine::stopWatch() {
  // On the watchdog thread itself this returns at once, because a thread cannot join itself.
  if (watch_.get_id() == std::this_thread::get_id()) return;
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Set under watchMutex_, so a watchdog between its predicate check and its wait cannot miss
    // it.
    watchQuit_ = true;
  }
  watchCv_.notify_all();
  // No watchdog exists on file or virtual runs, and join is skipped then.
  if (watch_.joinable()) watch_.join();
}

void AudioEngine::watch(std::uint64_t generation) {
  using Clock = std::chrono::steady_clock;
  // 1,000,000 × 2048 / 24000 in integers gives 85333 µs, so the stall limit is 4 × 85333 µs, about
  // 341 ms.
  const auto blockPeriod = std::chrono::microseconds(1'000'000LL * kFramesPerBlock / kSampleRate);
  const auto stallLimit = blockPeriod * kStallBlocks;
  struct Side {
    const DeviceCounters* counters = nullptr;
    std::uint64_t seen = 0;
    Clock::time_point since;
    bool moved = false;
    std::string name;
    const char* what = "";
  };
  // Index 0 is capture and 1 is playback. A side not on a sound card keeps null counters and is
  // skipped.
  Side sides[2];
  {
    std::lock_guard<std::recursive_mutex> lock(control_);
    // devices_ is already gone, meaning a STOP ran before this thread got the lock.
    if (!devices_) return;
    const Clock::time_point now = Clock::now();
    if (devices_->paCapture) {
      sides[0] = {&devices_->paCapture->counters(),
                  0,
                  now,
                  false,
                  devices_->paCapture->description(),
                  "capture device "};
    }
    if (devices_->paPlayback) {
      sides[1] = {&devices_->paPlayback->counters(),
                  0,
                  now,
                  false,
                  devices_->paPlayback->description(),
                  "playback device "};
    }
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(watchMutex_);
      // The watchdog wakes every 40 ms, or returns as soon as watchQuit_ is set.
      if (watchCv_.wait_for(lock, std::chrono::milliseconds(kWatchIntervalMs), [this] { return watchQuit_; }))
        return;
    }
    std::string why;
    const Clock::time_point now = Clock::now();
    for (Side& side : sides) {
      // The first stalled side found decides the reason. The other side is not checked on that
      // round.
      if (!side.counters || !why.empty()) continue;
      const std::uint64_t n = side.counters->callbacks.load(std::memory_order_relaxed);
      // Any change in the callback count counts as progress and restarts the side's timer.
      if (n != side.seen) {
        side.seen = n;
        side.since = now;
        side.moved = true;
      }
      // Until its first callback, a side gets 3000 ms instead of the roughly 341 ms stall limit.
      const auto limit = side.moved ? stallLimit : std::chrono::milliseconds(kStartAllowanceMs);
      if (side.counters->ended.load(std::memory_order_acquire) || now - side.since > limit) {
        why = std::string(side.what) + side.name + " stopped delivering audio";
      }
    }
    if (why.empty()) continue;
    // Stop both devices here, unless a STOP got in first.
    std::unique_lock<std::recursive_mutex> lock(control_, std::defer_lock);
    // A thread holding control_ may be joining this one in stopWatch. Polling with 5 ms waits
    // instead of blocking lets watchQuit_ end the watchdog rather than deadlock.
    while (!lock.try_lock()) {
      std::unique_lock<std::mutex> wl(watchMutex_);
      if (watchCv_.wait_for(wl, std::chrono::milliseconds(5), [this] { return watchQuit_; })) return;
    }
    // A STOP that got in first, or a newer run, makes this watchdog leave without touching
    // anything.
    if (!isStreaming() || generation_.load() != generation) return;
    setStatus(EngineState::Stopping, false, {});
    stopLocked();
    // The reason stays in status until the next START clears it.
    setStatus(EngineState::Idle, true, why);
    return;
  }
}

void AudioEngine::setStatus(EngineState state, bool failed, std::string message) {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.state = state;
    // A failure stays on show until the next START begins.
    if (failed || state == EngineState::Starting) {
      status_.failed = failed;
      status_.message = std::move(message);
    }
    // The description is shown only while streaming; every other state blanks it.
    status_.description = state == EngineState::Streaming ? description_ : std::string();
    ++status_.revision;
  }
  TData none;
  // Fired after statusMutex_ is released, so a handler may call status() without deadlocking.
  fire(statusChanged, none);
}

EngineStatus AudioEngine::status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

EngineFigures AudioEngine::figures() const {
  // Never waits on a START or STOP in progress (a window asks this on its
  // own thread): meanwhile the last run's figures stand.
  std::unique_lock<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(control_), std::try_to_lock);
  if (!lock.owns_lock() || !devices_) {
    std::lock_guard<std::mutex> statusLock(statusMutex_);
    return lastFigures_;
  }
  EngineFigures f;
  const CaptureDevice& in = *devices_->capture;
  const PlaybackDevice& out = *devices_->playback;
  // A reported rate of 0 counts as unknown: the side shows 24000 Hz and is not marked converted.
  f.capture.converted = in.deviceRate() > 0 && in.deviceRate() != kSampleRate;
  f.capture.deviceRate = in.deviceRate() > 0 ? in.deviceRate() : kSampleRate;
  f.playback.converted = out.deviceRate() > 0 && out.deviceRate() != kSampleRate;
  f.playback.deviceRate = out.deviceRate() > 0 ? out.deviceRate() : kSampleRate;
  const StreamFigures& s = stream_.figures();
  const DeviceCounters& ci = in.counters();
  const DeviceCounters& co = out.counters();
  f.blocks = s.passes.load();
  f.overrunFlags = ci.overrunFlags.load() + co.overrunFlags.load();
  f.underrunFlags = ci.underrunFlags.load() + co.underrunFlags.load();
  f.blocksDropped = s.blocksDropped.load();
  f.blocksRepeated = s.blocksRepeated.load();
  f.framesLost = ci.framesLost.load();
  f.silentFrames = co.silentFrames.load();
  f.correction = s.correction.load();
  // The delay is the queued frames plus one block, over the stream rate, plus both devices'
  // reported latencies.
  f.delaySeconds =
      (s.queueDepth.load() + kFramesPerBlock) / kSampleRate + in.latencySeconds() + out.latencySeconds();
  return f;
}

void AudioEngine::requestStart() {
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    commands_.push_back(Command::Start);
    // The worker is created on the first request, under workMutex_, so two callers cannot both
    // start it.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  workCv_.notify_all();
}

void AudioEngine::requestStop() {
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    commands_.push_back(Command::Stop);
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  workCv_.notify_all();
}

bool AudioEngine::busy() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(workMutex_));
  // The command being carried out counts as well as those still queued.
  return working_ || !commands_.empty();
}

void AudioEngine::finishRequests() {
  std::unique_lock<std::mutex> lock(workMutex_);
  // Also returns when the destructor has told the worker to quit, even if commands remain.
  workCv_.wait(lock, [this] { return workerQuit_ || (!working_ && commands_.empty()); });
}

void AudioEngine::work() {
  std::unique_lock<std::mutex> lock(workMutex_);
  for (;;) {
    workCv_.wait(lock, [this] { return workerQuit_ || !commands_.empty(); });
    if (workerQuit_) return;
    // Commands run strictly in the order they were asked for.
    const Command c = commands_.front();
    commands_.pop_front();
    working_ = true;
    // The queue lock is released while a device opens or closes, so callers can queue more and
    // busy() never waits on a device.
    lock.unlock();
    if (c == Command::Start) {
      (void)startStreaming();
    } else {
      stopStreaming();
    }
    lock.lock();
    working_ = false;
    // Wakes finishRequests(), which waits for working_ to fall with an empty queue.
    workCv_.notify_all();
  }
}

// Runs the output swap, which then fires blockDone through onOutputSwapped.
void AudioEngine::blockProcessed(TData in) { outSwap_.process(in); }

bool AudioEngine::captureEnded() const {
  // False on pure sound-card runs, where clocked is null, and after STOP, once devices_ is reset.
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
