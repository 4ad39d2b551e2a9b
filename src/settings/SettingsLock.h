#pragma once
// Who may save a settings file. Each window saves the whole file at exit,
// so with two windows on one file the one closed last would silently undo
// the other's changes. The first program to take the lock is the file's
// saver; one that finds it taken keeps its changes to itself (and says so).
//
// The lock is an advisory lock (flock) on a hidden file beside the settings
// file, ".Settings.ini.lock": the settings file itself is replaced at every
// save, so a lock on it would not outlive the first save. The lock file
// stays (removing it would race with the next taker); the lock goes with
// the process, however it ends.

#include <filesystem>
#include <string>

namespace orv {

class SettingsLock {
 public:
  enum class State {
    Held,           // this program may save the file
    HeldElsewhere,  // another program saves it: keep changes to yourself
    Unavailable,    // no lock could be taken (see reason()): unguarded
  };

  // Tries once, without waiting. Links to the settings file lead to the
  // same lock.
  static SettingsLock take(const std::filesystem::path& settingsFile);

  SettingsLock(SettingsLock&& other) noexcept;
  SettingsLock& operator=(SettingsLock&&) = delete;
  SettingsLock(const SettingsLock&) = delete;
  ~SettingsLock();  // lets go

  State state() const { return state_; }
  const std::string& reason() const { return reason_; }

 private:
  SettingsLock() = default;
  State state_ = State::Unavailable;
  std::string reason_;
  int fd_ = -1;
};

}  // namespace orv
