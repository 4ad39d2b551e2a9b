#pragma once
// The one session service both programs run around the System: start-up
// from a settings path (with the starter-file rule), the device choice,
// START on the chosen devices, the host's tick, the report that streaming
// has ended, and the save at exit with the sections the core does not know.
// The window and each command are thin callers of this; tests drive the
// same path.
//
// Threads: everything here belongs to one thread (the user-interface
// thread, or the command line's main thread).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/DeviceChoice.h"
#include "app/System.h"
#include "base/Status.h"
#include "settings/IniFile.h"
#include "settings/SettingsLock.h"

namespace orv {

struct SessionOptions {
  // The settings file. Empty: none at all — start from the missing-file
  // values and never write (the command line's --no-settings).
  std::filesystem::path settingsFile;
  // The program's own place: a missing file is first replaced by the
  // starter file. Never for a file the user named.
  bool starterWhenMissing = false;
  // A file the user named must exist: a typo would otherwise run on the
  // missing-file values (a silent receiver).
  bool mustExist = false;
  // The window: each saves the whole file at exit, so only the first on a
  // file saves it; a second one keeps its changes to itself (SettingsLock).
  bool oneSaver = false;
  // What the front end shows (the command line: no spectrum; process: no
  // meters either).
  SystemShows shows{};
};

// What start-up found, for the front end to tell in its own way.
struct StartUpReport {
  // The settings file could not be read (or a named one is missing): the
  // missing-file values are in use. The window shows it; the command line
  // fails on it.
  Status read;
  // The starter file was written ("created PATH with the starter
  // settings"), or could not be (then `starterFailed`); empty otherwise.
  std::string starterNote;
  bool starterFailed = false;
  // No file there (and none could be created).
  bool missing = false;
  // The file holds none of the known sections (empty, unrelated).
  bool noKnownSection = false;
  // What the settings came from: the file's path or "the missing-file
  // values".
  std::string used;
  // Another program saves this settings file: changes made here are kept to
  // this session and not saved (one line for the user); empty otherwise.
  std::string keptToItself;
};

// Where the session's streaming stands, as the front ends show it.
enum class StreamPhase {
  Idle,       // stopped
  Starting,   // a START is opening the devices on the engine's worker
  Streaming,  // running
  Retrying,   // a device stopped delivering; the same devices are tried again
  Stopping,   // a STOP is closing the devices on the engine's worker
};

// How the host's tick found streaming: what changed since the last one.
struct TickReport {
  // Streaming ended without STOP since the last tick (the capture file
  // played out, a device failed, a requested START failed): the engine is
  // stopped now and no retry follows.
  bool ended = false;
  // Why, in words for the user; empty when the capture file played out
  // normally.
  std::string reason;
  // A requested START has opened the devices.
  bool started = false;
  // A requested START failed (`ended` too; `reason` says why).
  bool startFailed = false;
  // A device stopped delivering and the session reconnects: `reason` says
  // which; the same devices are tried every kRetryPeriod from now on.
  bool vanished = false;
  // Streaming again on the devices that had stopped delivering.
  bool resumed = false;
  // A requested STOP has closed the devices.
  bool stopped = false;
};

class Session {
 public:
  // The host's timer period: spectra, level meters, the stream's health.
  static constexpr std::chrono::milliseconds kTickPeriod{200};
  // While reconnecting, the same devices are tried this often (counted in
  // ticks, so both programs keep the same pace).
  static constexpr std::chrono::milliseconds kRetryPeriod{2000};
  static constexpr int kRetryTicks = static_cast<int>(kRetryPeriod / kTickPeriod);

  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the settings file (the starter-file rule first), lets `adjust`
  // change the text before anything loads (the command line's --set; a
  // failure stops there and comes back as `read`), then runs the start-up
  // fan-out and reads the device choice.
  StartUpReport start(const std::function<Status(IniFile&)>& adjust = {});
  // The start-up fan-out again, on a fresh System, from the settings
  // `start()` read: every run starts from the same state (process -o).
  void restart();

  System& system() { return *system_; }
  const std::filesystem::path& settingsFile() const { return options_.settingsFile; }
  // The settings as start-up read them (with `adjust` applied): front ends
  // read their own sections from here.
  const IniFile& startFile() const { return startFile_; }

  DeviceChoice& devices() { return devices_; }
  const DeviceChoice& devices() const { return devices_; }

  // START. On the sound card (the engine's PortAudio backend) the chosen
  // devices are looked up by name now (devices come and go); a chosen
  // device that is gone falls back to the default and `note` says so.
  // `captureNumber`/`playbackNumber`, when set, pick a side by number
  // instead (the command line's --input-device/--output-device).
  struct Started {
    Status status;
    std::string note;
  };
  Started startStreaming(std::optional<std::int32_t> captureNumber = std::nullopt,
                         std::optional<std::int32_t> playbackNumber = std::nullopt);
  void stopStreaming();

  // START and STOP without waiting on a device (the window): the devices
  // open and close on the engine's worker, in the order asked; poll() and
  // tick() tell how it went. A START is taken only while idle or
  // reconnecting (it then starts afresh from the device choice); `note` is
  // the device choice's note, `status` fails only when a START is already
  // under way. A STOP is always taken, after whatever is under way, and
  // ends reconnecting.
  Started requestStart(std::optional<std::int32_t> captureNumber = std::nullopt,
                       std::optional<std::int32_t> playbackNumber = std::nullopt);
  void requestStop();
  StreamPhase phase() const { return phase_; }

  // After a device stopped delivering: try the same devices again by name
  // every kRetryPeriod until they open or STOP is pressed (the window
  // always, run with --reconnect). Off: the run ends there.
  void setReconnect(bool on) { reconnect_ = on; }
  // What stopped delivering, while reconnecting (empty otherwise).
  const std::string& vanishedReason() const { return vanished_; }

  // Called on an engine thread after every change of the engine's status
  // (a START or STOP carried out, a device that stopped delivering): a
  // window hands it over to its own thread and calls poll() there. Empty:
  // nobody is told.
  void setEngineChanged(std::function<void()> notify);

  // What changed in the engine since the last look (no analysis, no
  // retries): for a front end told by the engine's statusChanged.
  TickReport poll();
  // The host's tick, every kTickPeriod: the analysis and the meters, then
  // poll(), and while reconnecting the next try when its time has come.
  TickReport tick();

  // The exit fan-out into the settings file as it is now (every line the
  // program does not own stays), the device choice, then `frontEndSections`
  // (what the core does not know, such as window places), written
  // atomically. Streaming is stopped by the fan-out. Without a settings
  // file, or where another program saves it (oneSaver), nothing is written. A file that cannot be read is not
  // overwritten; the reason comes back.
  Status save(const std::function<void(IniFile&)>& frontEndSections = {});
  // The same into another file (the settings command's --write).
  Status saveAs(const std::filesystem::path& file,
                const std::function<void(IniFile&)>& frontEndSections = {});

 private:
  SessionOptions options_;
  std::optional<SettingsLock> lock_;
  std::unique_ptr<System> system_;
  IniFile startFile_;
  DeviceChoice devices_;
  void configureDevices(const DeviceChoice& choice, std::optional<std::int32_t> captureNumber,
                        std::optional<std::int32_t> playbackNumber, Started& started);
  void reopen();
  // Idle, nothing pending: after a STOP or the exit fan-out.
  void settle();

  void wireEngine();

  std::mutex notifyMutex_;
  std::function<void()> notify_;
  std::function<void(TData&)> forward_;
  bool streaming_ = false;  // started here and not yet seen to end
  StreamPhase phase_ = StreamPhase::Idle;
  bool reconnect_ = false;
  std::string vanished_;
  int ticksToRetry_ = 0;
  bool tryPending_ = false;  // a retry's START is on the worker
};

}  // namespace orv
