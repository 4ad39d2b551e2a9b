#pragma once
// Writing a file so that it is either replaced completely or not at all:
// the settings file, a processed recording, a playback recording.
//
// The new contents go into a temporary file in the target's own folder (on
// Linux an unnamed one, O_TMPFILE, so that even a killed process leaves
// nothing behind; elsewhere a hidden name removed on every failure path and
// by removePendingTemporaries()). A named temporary carries its writer's
// pid, ".NAME.new-PID-...", and every write removes those in its folder
// whose writer has ended (killed where nothing could remove them). commit() flushes it to disk, puts it in
// place with one rename and flushes the folder, so a crash or a full disk
// never leaves a half-written file under the target's name. A link at the
// target is followed: the file it points to is replaced, in its own folder,
// and the link stays. The replacement keeps the old file's permissions; a
// file the user may not write (checked as the effective user) is refused.
//
// A target that exists and is not a regular file is never replaced: a
// character device (/dev/null, a terminal) is written straight into when the
// caller allows it, anything else is refused.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/Status.h"

namespace orv {

enum class DeviceTarget {
  Refuse,     // a target that is not a regular file is an error
  WriteInto,  // a character device is written straight into
};

class AtomicFile {
 public:
  // Opens the temporary (or the device). Failures name `target` as given.
  static Result<AtomicFile> create(const std::filesystem::path& target,
                                   DeviceTarget devices = DeviceTarget::Refuse);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();  // abandons the temporary unless committed

  // Where to write. Valid until commit() or destruction.
  int fd() const { return fd_; }
  // Writing straight into a device rather than replacing a file.
  bool direct() const { return direct_; }
  // The file that will be replaced (links followed).
  const std::filesystem::path& resolvedTarget() const { return resolved_; }

  // Writes all of `data` at the current position.
  Status write(std::string_view data);
  // Flushes, puts the file in place and closes it. After a failure the old
  // file is untouched and no temporary remains.
  Status commit();

 private:
  AtomicFile() = default;
  Status failure(int error) const;
  void abandon();

  std::filesystem::path target_;    // as the caller named it, for messages
  std::filesystem::path resolved_;  // links followed
  std::string named_;               // a named temporary (fallback), else empty
  int fd_ = -1;
  bool direct_ = false;
  bool keepMode_ = false;
  unsigned mode_ = 0;
};

// A whole text file written atomically (the settings file).
Status writeFileAtomically(const std::filesystem::path& target, std::string_view data,
                           DeviceTarget devices = DeviceTarget::Refuse);

// Removes the named temporaries still open. Safe in a signal handler.
void removePendingTemporaries();

// For tests: named temporaries even where unnamed ones are possible (as on a
// file system without them), and a function called at each step of a write
// ("created": the temporary exists; "linked": it has its name for the
// rename).
namespace testing_ {
void useNamedTemporaries(bool named);
void onStep(void (*hook)(const char* step));
}  // namespace testing_

// What a file that is not a regular one is, in words ("a FIFO", "a folder",
// "a device"), from its stat mode.
const char* fileKind(unsigned mode);

// The same file (device and inode), whatever links lead to either; false
// when either does not exist.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orv
