/*
 * Runs one System for the program: start reads the settings file into startFile_ and starts the
 * System from it, and save writes the System's settings back. The streaming calls drive a phase
 * machine (Idle, Starting, Streaming, Stopping, Retrying), and tick and poll move it on from the
 * engine's state. startFile_ is kept so that restart can build a fresh System from the same
 * settings. devices_ is read from that file and written back on save. Engine status events reach
 * the front end through forward_, which calls whatever handler setEngineChanged installed last.
 */
#include "app/Session.h"

#include "settings/FactorySettings.h"
#include "settings/SettingsTable.h"

namespace orv {

namespace {

// A file with none of these sections is not a settings file of ours (an
// empty or unrelated file): everything would load as missing.
bool hasKnownSection(const IniFile& file) {
  // Any owner in the load order counts; the ChannelSettings section is also checked after the
  // loop.
  for (SettingsOwner owner : kLoadOrder) {
    if (file.hasSection(windowSpec(owner).section)) return true;
  }
  return file.hasSection(windowSpec(SettingsOwner::ChannelSettings).section);
}

// The report's `used` keeps this label unless the file existed, was read without error and had a
// known section.
constexpr const char* kMissingFileValues = "the missing-file values";

}  // namespace

Session::Session(SessionOptions options)
    : options_(std::move(options)), system_(std::make_unique<System>(options_.shows)) {
  // The engine holds only this callable, so setEngineChanged can swap the handler under the mutex
  // at any time without rewiring the engine. A null notify_ makes the event do nothing.
  forward_ = [this](TData&) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    if (notify_) notify_();
  };
  wireEngine();
}

// Each new System brings a new engine, so restart has to call this again, or status events stop
// arriving.
void Session::wireEngine() { system_->engine_.statusChanged = EventLink::toCallable(forward_); }

void Session::setEngineChanged(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(notifyMutex_);
  notify_ = std::move(notify);
}

Session::~Session() {
  // Streaming stops before any container is released.
  if (system_) {
    system_->engine_.finishRequests();
    system_->engine_.stopStreaming();
  }
}

StartUpReport Session::start(const std::function<Status(IniFile&)>& adjust) {
  StartUpReport report;
  report.used = kMissingFileValues;
  const std::filesystem::path& path = options_.settingsFile;
  // A skipped or failed read then starts the System from an empty file, with the missing-file
  // values.
  startFile_ = IniFile{};
  if (!path.empty()) {
    if (options_.starterWhenMissing) {
      Result<bool> installed = installFactorySettings(path);
      if (!installed.ok()) {
        report.starterFailed = true;
        report.starterNote = "cannot create the starter settings: " + installed.message() +
                             "; the missing-file values are in use";
      } else if (*installed) {
        report.starterNote = "created " + path.string() + " with the starter settings";
      }
    }
    std::error_code ec;
    report.missing = !std::filesystem::exists(path, ec);
    if (report.missing && options_.mustExist) {
      report.read = Status::failure(path.string() + ": no such settings file");
    } else {
      Result<IniFile> loaded = IniFile::load(path);
      report.read = loaded.status();
      startFile_ = std::move(loaded).valueOr(IniFile{});
      if (report.read.ok() && !report.missing) {
        report.noKnownSection = !hasKnownSection(startFile_);
        if (!report.noKnownSection) report.used = path.string();
      }
    }
  }
  // The lock is taken once per Session; a later start keeps the one it holds. When it is held
  // elsewhere the run goes on, but save writes nothing.
  if (!path.empty() && options_.oneSaver && !lock_) {
    lock_.emplace(SettingsLock::take(path));
    if (lock_->state() == SettingsLock::State::HeldElsewhere) {
      report.keptToItself = "another window saves " + path.string() + "; changes made here are not saved";
    }
  }
  // adjust runs only on a file that was read, and its failure replaces the read status. The System
  // starts up either way.
  if (report.read.ok() && adjust) {
    report.read = adjust(startFile_);
  }
  system_->startUp(startFile_);
  devices_ = DeviceChoice::read(startFile_);
  return report;
}

void Session::restart() {
  stopStreaming();
  system_ = std::make_unique<System>(options_.shows);
  wireEngine();
  // Starts from the file that start read (after adjust), not from what is on disk now.
  system_->startUp(startFile_);
}

void Session::configureDevices(const DeviceChoice& choice, std::optional<std::int32_t> captureNumber,
                               std::optional<std::int32_t> playbackNumber, Started& started) {
  AudioEngine& engine = system_->engine_;
  if (engine.deviceConfig().backend != DeviceBackend::PortAudio) return;
  // Device numbers are looked up now: devices come and go. A chosen device
  // that is there is handed on by name, so that a list the engine reads
  // afresh before it opens finds the same device.
  DeviceChoice picked = choice;
  // An explicit number wins: with the name cleared, resolveDevices gives 0 and no note for that
  // side, and value_or below takes the number.
  if (captureNumber) picked.capture.clear();
  if (playbackNumber) picked.playback.clear();
  const AudioDeviceList list = AudioEngine::listDevices();
  const ResolvedDevices r = resolveDevices(picked, list);
  // Passes a name on only if a device of that name is listed now. A vanished name becomes empty,
  // so the engine opens the resolved default 0 instead of looking the name up again.
  const auto listed = [](const std::vector<AudioDeviceInfo>& devices, const std::string& name) {
    for (const AudioDeviceInfo& d : devices) {
      if (!name.empty() && d.name == name) return name;
    }
    return std::string();
  };
  DeviceConfig config = engine.deviceConfig();
  config.inputDevice = captureNumber.value_or(r.capture);
  config.outputDevice = playbackNumber.value_or(r.playback);
  config.inputName = listed(list.capture, picked.capture);
  config.outputName = listed(list.playback, picked.playback);
  engine.setDeviceConfig(config);
  started.note = r.note;
}

Session::Started Session::startStreaming(std::optional<std::int32_t> captureNumber,
                                         std::optional<std::int32_t> playbackNumber) {
  AudioEngine& engine = system_->engine_;
  Started started;
  // When the engine is already streaming, an empty Started comes back and nothing is reconfigured.
  if (engine.isStreaming()) return started;
  engine.finishRequests();
  configureDevices(devices_, captureNumber, playbackNumber, started);
  started.status = engine.startStreaming();
  streaming_ = started.status.ok();
  phase_ = streaming_ ? StreamPhase::Streaming : StreamPhase::Idle;
  vanished_.clear();
  return started;
}

void Session::stopStreaming() {
  system_->engine_.finishRequests();
  system_->engine_.stopStreaming();
  settle();
}

void Session::settle() {
  streaming_ = false;
  phase_ = StreamPhase::Idle;
  vanished_.clear();
  tryPending_ = false;
}

Session::Started Session::requestStart(std::optional<std::int32_t> captureNumber,
                                       std::optional<std::int32_t> playbackNumber) {
  AudioEngine& engine = system_->engine_;
  Started started;
  if (phase_ == StreamPhase::Streaming) return started;
  // Only one asynchronous request runs at a time; poll moves the phase on once the engine is no
  // longer busy.
  if (phase_ == StreamPhase::Starting || phase_ == StreamPhase::Stopping || engine.busy()) {
    started.status = Status::failure("a START or STOP is under way");
    return started;
  }
  // While reconnecting, START gives up on the devices that went away and
  // starts afresh from the device choice.
  settle();
  configureDevices(devices_, captureNumber, playbackNumber, started);
  phase_ = StreamPhase::Starting;
  engine.requestStart();
  return started;
}

void Session::requestStop() {
  system_->engine_.requestStop();
  // settle sets the phase to Idle, so Stopping has to be set after it.
  settle();
  phase_ = StreamPhase::Stopping;
}

void Session::reopen() {
  AudioEngine& engine = system_->engine_;
  // The status names the devices that were open when streaming failed. The retry asks for those
  // same devices, not for the user's choice.
  const EngineStatus status = engine.status();
  DeviceConfig config = engine.deviceConfig();
  config.inputName = status.captureName;
  config.outputName = status.playbackName;
  engine.setDeviceConfig(config);
  engine.requestStart();
  tryPending_ = true;
  ticksToRetry_ = kRetryTicks;
}

TickReport Session::poll() {
  AudioEngine& engine = system_->engine_;
  TickReport report;
  switch (phase_) {
    case StreamPhase::Idle:
      return report;
    case StreamPhase::Starting:
      // Starting ends only once the engine is idle. A streaming engine means success; anything
      // else is a failed start with the engine's message.
      if (engine.busy()) return report;
      if (engine.isStreaming()) {
        phase_ = StreamPhase::Streaming;
        streaming_ = true;
        report.started = true;
      } else {
        phase_ = StreamPhase::Idle;
        report.ended = true;
        report.startFailed = true;
        report.reason = engine.status().message;
      }
      return report;
    case StreamPhase::Stopping:
      if (engine.busy()) return report;
      phase_ = StreamPhase::Idle;
      report.stopped = true;
      return report;
    case StreamPhase::Retrying:
      // A reopen that ended without streaming clears tryPending_ and leaves the phase at Retrying,
      // so tick counts down and tries again.
      if (!tryPending_ || engine.busy()) return report;
      tryPending_ = false;
      if (engine.isStreaming()) {
        phase_ = StreamPhase::Streaming;
        streaming_ = true;
        vanished_.clear();
        report.resumed = true;
      }
      return report;
    case StreamPhase::Streaming:
      break;
  }
  // Nothing is reported while the engine is busy, or while it streams and its capture has not
  // finished. Otherwise the stream has ended, and it is stopped here.
  if (engine.busy() || (engine.isStreaming() && !engine.captureFinished())) return report;
  engine.stopStreaming();
  streaming_ = false;
  // The stop's own failure is the preferred reason; the engine's failure message is used only when
  // that is empty.
  if (!engine.lastStopStatus().ok()) report.reason = engine.lastStopStatus().message();
  // A device that stopped delivering: the engine stopped itself and says why.
  const EngineStatus status = engine.status();
  if (report.reason.empty() && status.failed) report.reason = status.message;
  // Only an engine failure on PortAudio with reconnecting enabled leads to Retrying. A clean end,
  // or any other backend, goes back to Idle.
  if (reconnect_ && status.failed && engine.deviceConfig().backend == DeviceBackend::PortAudio) {
    phase_ = StreamPhase::Retrying;
    vanished_ = report.reason;
    ticksToRetry_ = kRetryTicks;
    report.vanished = true;
    return report;
  }
  phase_ = StreamPhase::Idle;
  report.ended = true;
  return report;
}

TickReport Session::tick() {
  system_->timerTick();
  TickReport report = poll();
  // With the pre-decrement, counting from kRetryTicks, reopen runs on the kRetryTicks-th
  // qualifying tick. A tick qualifies only while no try is pending and the engine is free.
  if (phase_ == StreamPhase::Retrying && !tryPending_ && !system_->engine_.busy() && --ticksToRetry_ <= 0)
    reopen();
  return report;
}

Status Session::save(const std::function<void(IniFile&)>& frontEndSections) {
  // With no file, or the lock held elsewhere, the exit fan-out still runs into a scratch file that
  // is then dropped. The System shuts down normally, but nothing is written.
  if (options_.settingsFile.empty() || (lock_ && lock_->state() == SettingsLock::State::HeldElsewhere)) {
    IniFile unsaved;
    system_->engine_.finishRequests();
    system_->exitFanOut(unsaved);
    settle();
    return Status::success();
  }
  return saveAs(options_.settingsFile, frontEndSections);
}

Status Session::saveAs(const std::filesystem::path& path,
                       const std::function<void(IniFile&)>& frontEndSections) {
  // Start from the file as it is now, so every line the program does not
  // own stays as it was.
  Result<IniFile> loaded = IniFile::load(path);
  const Status status = loaded.status();
  IniFile file = std::move(loaded).valueOr(IniFile{});
  // The fan-out and settle run even when the file could not be read, so the System always ends the
  // same way; only the write is skipped.
  system_->engine_.finishRequests();
  system_->exitFanOut(file);
  settle();
  // A file that could not be read is not overwritten.
  if (!status.ok()) return status;
  // The device choice and the front end's sections go in after the System's own, and then the
  // whole file is saved at once.
  devices_.write(file);
  if (frontEndSections) frontEndSections(file);
  return file.save(path);
}

}  // namespace orv
