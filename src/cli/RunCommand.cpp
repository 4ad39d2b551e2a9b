// orvane-cli run: live processing through the engine's START/STOP path, on a
// sound card, the virtual device, or a pair of WAV files.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Session.h"
#include "app/TerminationSignals.h"
#include "base/AtomicFile.h"
#include "cli/Commands.h"
#include "cli/OptionChecks.h"
#include "cli/RecordingFiles.h"
#include "cli/SwitchOptions.h"
#include "engine/AudioEngine.h"

namespace orv::cli {

namespace {

// A device the user named must be there: the engine's stand-in for a
// machine without sound devices, the silent virtual device, would run on
// nothing without a word of it.
void requireDevice(const AudioDeviceList& list, bool capture, std::int32_t number) {
  // A sound system that failed to list devices makes any device number an error, whatever its
  // value.
  const std::string side = capture ? "capture" : "playback";
  const std::vector<AudioDeviceInfo>& devices = capture ? list.capture : list.playback;
  if (!list.error.empty()) {
    fail("no " + side + " device " + std::to_string(number) + ": sound system unavailable (" + list.error +
         ")");
  }
  // Numbers index the list from 0, in the order the devices command prints.
  if (number >= 0 && number < static_cast<std::int32_t>(devices.size())) return;
  fail("no " + side + " device " + std::to_string(number) + " (" +
       (devices.empty() ? "none found" : std::to_string(devices.size()) + " available") +
       "; orvane-cli devices lists them)");
}

// A device option's value: a number from the devices command's list, or a
// device's name as it lists it.
struct DeviceArgument {
  std::string text;
  // Only digits, and fewer than ten of them, so the value always fits in int32 (at most
  // 999999999). "-1" or "USB Audio" are treated as names, and "007" as number 7.
  bool isNumber() const {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  // Called only after isNumber, so stol cannot fail or overflow here.
  std::int32_t number() const { return static_cast<std::int32_t>(std::stol(text)); }
};

// A name that matches no device is a mistake in the command line (like an
// unknown switch): one line, exit code 2.
void requireName(const AudioDeviceList& list, bool capture, const std::string& option,
                 const std::string& name) {
  // Exact match against the listed names, with no trimming or case folding.
  const std::vector<AudioDeviceInfo>& devices = capture ? list.capture : list.playback;
  for (const AudioDeviceInfo& d : devices) {
    if (d.name == name) return;
  }
  std::fprintf(stderr, "orvane-cli: %s: no %s device named '%s' (orvane-cli devices lists them)\n",
               option.c_str(), capture ? "capture" : "playback", name.c_str());
  // Exit code 2 after printing its own line, rather than the one-line fail path.
  throw CLI::RuntimeError(2);
}

}  // namespace

// Registers `run`. The options live in a shared_ptr because CLI11 binds each option to a field by
// reference and the callback runs after this function returns.
void addRunCommand(CLI::App& app) {
  struct Options {
    CommonOptions common;
    DeviceArgument inputDevice;
    DeviceArgument outputDevice;
    bool reconnect = false;
    bool useVirtual = false;
    std::string captureFile, playbackFile;
    bool fast = false;
    double seconds = 0.0;
    std::string record, recordCapture;
  };
  // The lambda below captures this pointer, which keeps the fields alive for as long as the parser
  // can write to them.
  auto o = std::make_shared<Options>();
  CLI::App* cmd =
      app.add_subcommand("run", "process live until the time is up, the capture file ends or Ctrl-C");
  addCommonOptions(*cmd, o->common);
  CLI::Option* in = cmd->add_option("--input-device", o->inputDevice.text,
                                    "capture device: its number or its name (see devices); one that does not "
                                    "exist is an error")
                        ->check(nonEmpty());
  CLI::Option* out =
      cmd->add_option("--output-device", o->outputDevice.text,
                      "playback device: its number or its name (see devices); one that does not "
                      "exist is an error")
          ->check(nonEmpty());
  CLI::Option* reconnect = cmd->add_flag(
      "--reconnect", o->reconnect,
      "when a sound device stops delivering, try the same devices again every 2 s until they are back "
      "(without it the run ends there with exit code 1)");
  CLI::Option* virt = cmd->add_flag("--virtual", o->useVirtual, "use the silent virtual device");
  CLI::Option* cap =
      cmd->add_option("--capture-file", o->captureFile, "capture from this WAV file")->check(nonEmpty());
  CLI::Option* play =
      cmd->add_option("--playback-file", o->playbackFile, "play into this WAV file")->check(nonEmpty());
  CLI::Option* fast =
      cmd->add_flag("--fast", o->fast, "with files: run as fast as possible, not in real time");
  cmd->add_option("--seconds", o->seconds,
                  "stop after this many seconds; 0 (the default) runs until the capture file ends or Ctrl-C")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double v = 0;
            const bool number = CLI::detail::lexical_cast(text, v);
            if (number && std::isfinite(v) && v >= 0.0) return {};
            return "expected a number of seconds, 0 or more (0 runs until the end), got '" + text + "'";
          },
          "SECONDS"));
  cmd->add_option("--record", o->record,
                  "record what goes to the sound card into this file (WAV, or FLAC for a .flac name)");
  cmd->add_option("--record-capture", o->recordCapture,
                  "with --record: record the capture too, into this file")
      ->needs("--record");
  // Files come in pairs, --fast only with files, and a named device excludes both files and the
  // virtual device. Reconnecting applies only to real sound cards.
  cap->needs(play);
  play->needs(cap);
  fast->needs(cap);
  for (CLI::Option* device : {in, out}) {
    device->excludes(virt);
    device->excludes(cap);
  }
  virt->excludes(cap);
  reconnect->excludes(virt);
  reconnect->excludes(cap);

  cmd->callback([o, in, out]() {
    // Before anything slow: a Ctrl-C during start-up ends the run cleanly.
    installTerminationSignals(OnTermination::Report);
    validateCommonOptions(o->common);
    // The device list is fetched only when a device is named, and each named side is checked as a
    // number or as a name.
    if (in->count() > 0 || out->count() > 0) {
      const AudioDeviceList list = AudioEngine::listDevices();
      if (in->count() > 0 && o->inputDevice.isNumber()) requireDevice(list, true, o->inputDevice.number());
      if (in->count() > 0 && !o->inputDevice.isNumber())
        requireName(list, true, "--input-device", o->inputDevice.text);
      if (out->count() > 0 && o->outputDevice.isNumber())
        requireDevice(list, false, o->outputDevice.number());
      if (out->count() > 0 && !o->outputDevice.isNumber())
        requireName(list, false, "--output-device", o->outputDevice.text);
    }
    // Checked before any session opens the playback file, which would overwrite the capture.
    if (!o->captureFile.empty() && sameFile(o->captureFile, o->playbackFile)) {
      fail(o->captureFile + " and " + o->playbackFile + " are the same file; the capture would be destroyed");
    }
    if (!o->captureFile.empty()) {
      Result<std::optional<std::string>> note = checkCaptureFile(o->captureFile);
      if (!note.ok()) fail(note.message());
      // A cut-short capture file is only a warning; the run goes on with the frames that are
      // there.
      if (*note) std::fprintf(stderr, "orvane-cli: %s; running on what was read\n", (*note)->c_str());
    }
    std::string used;
    const std::unique_ptr<Session> session =
        startSession(o->common, used, SystemShows{.spectrum = false, .meters = true});

    DeviceConfig config;
    // With neither files nor --virtual, config keeps its defaults and the sound card backend is
    // used.
    if (!o->captureFile.empty()) {
      config.backend = DeviceBackend::File;
      config.captureFile = o->captureFile;
      config.playbackFile = o->playbackFile;
      config.paced = !o->fast;
    } else if (o->useVirtual) {
      config.backend = DeviceBackend::Virtual;
    }
    session->system().setDeviceConfig(config);
    const AudioEngine& engine = session->system().engine();
    // A Ctrl-C during start-up leaves before recording or streaming begins.
    if (terminationRequested()) return;
    // Recording from the first block on: it starts before the stream does.
    Recorder& recorder = session->system().recorder();
    if (!o->record.empty()) {
      const RecordTarget target{o->record, o->recordCapture};
      if (Status recording = recorder.start(target); !recording.ok()) fail(recording.message());
      std::fprintf(stderr, "orvane-cli: recording into %s\n", o->record.c_str());
    }
    // Without a device named, the devices picked in the window's DEVICES
    // dialog (by name, in the settings file); a device named here stands in
    // for that side's choice.
    const auto byNumber = [](const CLI::Option* option, const DeviceArgument& a) {
      return option->count() > 0 && a.isNumber() ? std::optional(a.number()) : std::nullopt;
    };
    if (in->count() > 0 && !o->inputDevice.isNumber()) session->devices().capture = o->inputDevice.text;
    if (out->count() > 0 && !o->outputDevice.isNumber()) session->devices().playback = o->outputDevice.text;
    session->setReconnect(o->reconnect);
    const Session::Started started =
        session->startStreaming(byNumber(in, o->inputDevice), byNumber(out, o->outputDevice));
    if (!started.note.empty()) std::fprintf(stderr, "orvane-cli: %s\n", started.note.c_str());
    // Streaming never began, so the recorder is stopped and its files are removed before failing.
    if (!started.status.ok()) {
      // Nothing was recorded: nothing is left of it.
      (void)recorder.stop();
      std::error_code ec;
      if (!o->record.empty()) std::filesystem::remove(o->record, ec);
      if (!o->recordCapture.empty()) std::filesystem::remove(o->recordCapture, ec);
      fail(started.status.message());
    }
    std::fprintf(stderr, "orvane-cli: running on %s\n", engine.deviceDescription().c_str());

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextTick = start;
    auto nextReport = start + std::chrono::seconds(1);
    // Levels are redrawn in place with '\r', which makes sense only on a terminal.
    const bool showLevels = ::isatty(STDERR_FILENO) == 1;
    TickReport ended;
    bool recordingFailed = false;
    // Polls every 10 ms. Ticks follow a fixed schedule (nextTick += period), so a late loop
    // catches up one tick per pass instead of drifting.
    while (!terminationRequested()) {
      // A failed recording is reported once and stopped; streaming carries on, and the exit code
      // is set at the end.
      if (recorder.state() == Recorder::State::Failed) {
        // The recording has ended; streaming goes on.
        std::fprintf(stderr, "orvane-cli: %s\n", recorder.stop().message().c_str());
        recordingFailed = true;
      }
      const auto now = Clock::now();
      // A --seconds of 0 sets no time limit.
      if (o->seconds > 0.0 && now - start >= std::chrono::duration<double>(o->seconds)) break;
      if (now >= nextTick) {
        const TickReport tick = session->tick();
        if (tick.vanished) {
          // When levels are shown, the leading newline ends the '\r' line before the message.
          std::fprintf(stderr, "%sorvane-cli: %s; trying again every %lld s\n", showLevels ? "\n" : "",
                       tick.reason.c_str(), static_cast<long long>(Session::kRetryPeriod.count() / 1000));
        }
        if (tick.resumed) {
          std::fprintf(stderr, "%sorvane-cli: resumed on %s\n", showLevels ? "\n" : "",
                       engine.status().description.c_str());
        }
        // The session reports that the run is over, for example when the capture file is used up;
        // its reason decides the exit below.
        if (tick.ended) {
          ended = tick;
          break;
        }
        nextTick += Session::kTickPeriod;
      }
      if (showLevels && now >= nextReport) {
        const System& system = session->system();
        std::fprintf(stderr, "\rRX level %2d   TX level %2d", system.rxLevelBar.position(),
                     system.txLevelBar.position());
        nextReport += std::chrono::seconds(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (showLevels) std::fputc('\n', stderr);
    // Ended while the devices were still away: the run did not get them back.
    if (session->phase() == StreamPhase::Retrying) ended.reason = session->vanishedReason();
    // Streaming is stopped first, then the recorder, whose failure to complete the files ends the
    // run.
    session->stopStreaming();
    if (Status recorded = recorder.stop(); !recorded.ok()) fail(recorded.message());
    restoreTerminationSignals();
    // The run's health in one line: blocks, dropouts and the delay.
    const EngineFigures f = engine.figures();
    std::fprintf(stderr, "orvane-cli: %llu blocks; %s\n", static_cast<unsigned long long>(f.blocks),
                 f.describe().c_str());
    // Exit order: the run's own end reason first, then the engine's stop error, then a recording
    // failure already printed, with exit code 1.
    if (!ended.reason.empty()) fail(ended.reason);
    if (!engine.lastStopStatus().ok()) fail(engine.lastStopStatus().message());
    if (recordingFailed) throw CLI::RuntimeError(1);  // said when it happened
  });
}

}  // namespace orv::cli
