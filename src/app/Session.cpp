#include "app/Session.h"

#include "settings/FactorySettings.h"
#include "settings/SettingsTable.h"

namespace orv {

namespace {

// A file with none of these sections is not a settings file of ours (an
// empty or unrelated file): everything would load as missing.
bool hasKnownSection(const IniFile& file) {
  for (SettingsOwner owner : kLoadOrder) {
    if (file.hasSection(windowSpec(owner).section)) return true;
  }
  return file.hasSection(windowSpec(SettingsOwner::ChannelSettings).section);
}

constexpr const char* kMissingFileValues = "the missing-file values";

}  // namespace

Session::Session(SessionOptions options)
    : options_(std::move(options)), system_(std::make_unique<System>(options_.shows)) {}

Session::~Session() {
  // Streaming stops before any container is released.
  if (system_) system_->engine_.stopStreaming();
}

StartUpReport Session::start(const std::function<Status(IniFile&)>& adjust) {
  StartUpReport report;
  report.used = kMissingFileValues;
  const std::filesystem::path& path = options_.settingsFile;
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
  if (!path.empty() && options_.oneSaver && !lock_) {
    lock_.emplace(SettingsLock::take(path));
    if (lock_->state() == SettingsLock::State::HeldElsewhere) {
      report.keptToItself = "another window saves " + path.string() + "; changes made here are not saved";
    }
  }
  if (report.read.ok() && adjust) {
    report.read = adjust(startFile_);
  }
  system_->startUp(startFile_);
  devices_ = DeviceChoice::read(startFile_);
  return report;
}

void Session::restart() {
  system_->engine_.stopStreaming();
  system_ = std::make_unique<System>(options_.shows);
  system_->startUp(startFile_);
  streaming_ = false;
}

Session::Started Session::startStreaming(std::optional<std::int32_t> captureNumber,
                                         std::optional<std::int32_t> playbackNumber) {
  AudioEngine& engine = system_->engine_;
  Started started;
  if (engine.isStreaming()) return started;
  if (engine.deviceConfig().backend == DeviceBackend::PortAudio) {
    // Device numbers are looked up now: devices come and go.
    DeviceChoice choice = devices_;
    if (captureNumber) choice.capture.clear();
    if (playbackNumber) choice.playback.clear();
    const ResolvedDevices r = resolveDevices(choice, AudioEngine::listDevices());
    DeviceConfig config = engine.deviceConfig();
    config.inputDevice = captureNumber.value_or(r.capture);
    config.outputDevice = playbackNumber.value_or(r.playback);
    engine.setDeviceConfig(config);
    started.note = r.note;
  }
  started.status = engine.startStreaming();
  streaming_ = started.status.ok();
  return started;
}

void Session::stopStreaming() {
  system_->engine_.stopStreaming();
  streaming_ = false;
}

TickReport Session::tick() {
  System& s = *system_;
  s.timerTick();
  TickReport report;
  if (!streaming_) return report;
  AudioEngine& engine = s.engine_;
  if (engine.isStreaming() && !engine.captureFinished()) return report;
  engine.stopStreaming();
  streaming_ = false;
  report.ended = true;
  if (!engine.lastStopStatus().ok()) report.reason = engine.lastStopStatus().message();
  // A device that stopped delivering: the engine stopped itself and says why.
  const EngineStatus status = engine.status();
  if (report.reason.empty() && status.failed) report.reason = status.message;
  return report;
}

Status Session::save(const std::function<void(IniFile&)>& frontEndSections) {
  if (options_.settingsFile.empty() || (lock_ && lock_->state() == SettingsLock::State::HeldElsewhere)) {
    IniFile unsaved;
    system_->exitFanOut(unsaved);
    streaming_ = false;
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
  system_->exitFanOut(file);
  streaming_ = false;
  // A file that could not be read is not overwritten.
  if (!status.ok()) return status;
  devices_.write(file);
  if (frontEndSections) frontEndSections(file);
  return file.save(path);
}

}  // namespace orv
