/*
 * Takes the settings file's lock once, without waiting: it opens or creates a hidden lock file
 * beside the resolved settings file and asks flock for an exclusive lock. The result is Held or
 * HeldElsewhere, or Unavailable with a reason. The open descriptor is what keeps the lock, so the
 * destructor's close releases it.
 */
#include "settings/SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv {

SettingsLock SettingsLock::take(const std::filesystem::path& settingsFile) {
  SettingsLock lock;
  std::error_code ec;
  // Links followed, so that every name of the file meets the same lock.
  std::filesystem::path file = std::filesystem::weakly_canonical(settingsFile, ec);
  // A path that cannot be resolved is used as given, so the lock file still goes beside that name.
  if (ec) file = settingsFile;
  const std::filesystem::path lockFile = file.parent_path() / ("." + file.filename().string() + ".lock");
  lock.fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock.fd_ < 0) {
    lock.reason_ = lockFile.string() + ": " + std::system_category().message(errno);
    return lock;
  }
  if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
    lock.state_ = State::Held;
  } else if (errno == EWOULDBLOCK) {
    lock.state_ = State::HeldElsewhere;
  } else {
    lock.reason_ = lockFile.string() + ": " + std::system_category().message(errno);
  }
  return lock;
}

SettingsLock::SettingsLock(SettingsLock&& o) noexcept
    : state_(o.state_), reason_(std::move(o.reason_)), fd_(o.fd_) {
  // The moved-from lock gives up the descriptor, so its destructor cannot close it and release the
  // lock its new owner holds.
  o.fd_ = -1;
}

SettingsLock::~SettingsLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orv
