#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

namespace {

// Named temporaries that exist right now, for removal from a signal handler.
// A handful is plenty: one per file being written at once.
std::array<std::atomic<char*>, 16> gPending{};

void registerPending(const std::string& name) {
  char* copy = ::strdup(name.c_str());
  for (auto& slot : gPending) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return;
  }
  std::free(copy);  // more than the table holds: only the usual clean-up covers it
}

void forgetPending(const std::string& name) {
  for (auto& slot : gPending) {
    char* p = slot.load();
    if (p && name == p && slot.compare_exchange_strong(p, nullptr)) {
      std::free(p);
      return;
    }
  }
}

// Follows a chain of links to the file it ends at (which need not exist).
fs::path followLinks(fs::path p, int& error) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::is_symlink(st)) return p;
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) {
      error = ec.value();
      return p;
    }
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  error = ELOOP;
  return p;
}

std::atomic<bool> gNamedOnly{false};
std::atomic<void (*)(const char*)> gStepHook{nullptr};

void step(const char* name) {
  if (auto hook = gStepHook.load()) hook(name);
}

std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(static_cast<unsigned long long>(now) % 1000000007ull);
}

constexpr std::string_view kTemporaryMark = ".new-";

// A temporary's name beside the target: hidden, the target's name, then the
// writer's pid (so that a later write can tell whether its writer is gone)
// and a number unique within this process.
std::string temporaryName(const fs::path& folder, const fs::path& target) {
  return (folder / ("." + target.filename().string() + std::string(kTemporaryMark) + uniqueSuffix()))
      .string();
}

// The pid in a temporary's name, or 0 when the name is not one of ours.
pid_t writerOf(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return 0;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  long pid = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9') {
    pid = pid * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= rest.size() || rest[digits] != '-' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the temporaries in `folder` whose writer has ended: one killed
// where the file system has no unnamed files leaves its temporary behind,
// and nothing else would ever remove it. A writer that is alive (or a pid
// taken again since) keeps its file.
void removeAbandonedTemporaries(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(dir)) {
    const pid_t writer = writerOf(e->d_name);
    if (writer == 0 || writer == self) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
  }
  ::closedir(dir);
}

// A new named temporary. Its name is registered for removal before the file
// exists, so that a signal at any moment finds it.
int openNamedTemporary(const fs::path& folder, const fs::path& target, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporaryName(folder, target);
    registerPending(name);
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int error = errno;
    forgetPending(name);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const fs::path& target, DeviceTarget devices) {
  AtomicFile f;
  f.target_ = target;
  int error = 0;
  f.resolved_ = followLinks(target, error);
  if (error != 0) return f.failure(error);

  struct stat st {};
  // /dev/stdout and its kind on a pipe: the link's text names no file
  // ("pipe:[...]"), yet the kernel opens what it stands for.
  if (::lstat(f.resolved_.c_str(), &st) != 0 && errno == ENOENT && ::stat(target.c_str(), &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    if (devices != DeviceTarget::WriteInto) {
      return Status::failure(target.string() + ": " + fileKind(st.st_mode) + ", not a regular file");
    }
    f.fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (f.fd_ < 0) return f.failure(errno);
    f.direct_ = true;
    return Result<AtomicFile>(std::move(f));
  }
  if (::stat(f.resolved_.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      // The rename needs only the folder's permission, but a file the user
      // may not write is not theirs to replace. Asked as the effective
      // user: root keeps root's rights, as with cp.
      if (::faccessat(AT_FDCWD, f.resolved_.c_str(), W_OK, AT_EACCESS) != 0) return f.failure(errno);
      f.keepMode_ = true;
      f.mode_ = st.st_mode & 07777;
    } else if (S_ISCHR(st.st_mode) && devices == DeviceTarget::WriteInto) {
      f.fd_ = ::open(f.resolved_.c_str(), O_WRONLY | O_CLOEXEC);
      if (f.fd_ < 0) return f.failure(errno);
      f.direct_ = true;
      return Result<AtomicFile>(std::move(f));
    } else {
      return Status::failure(target.string() + ": " + fileKind(st.st_mode) +
                             ", not a regular file; left as it is");
    }
  } else if (errno != ENOENT) {
    return f.failure(errno);
  }

  fs::path folder = f.resolved_.parent_path();
  if (folder.empty()) folder = ".";
  removeAbandonedTemporaries(folder);
  f.fd_ = gNamedOnly ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (gNamedOnly) errno = EOPNOTSUPP;
  if (f.fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files on this file system: a hidden name beside the target.
    std::string name;
    f.fd_ = openNamedTemporary(folder, f.resolved_, name);
    if (f.fd_ >= 0) {
      f.named_ = name;
      if (!f.keepMode_) {
        f.keepMode_ = true;
        f.mode_ = 0644;
      }
    }
  }
  if (f.fd_ < 0) return f.failure(errno);
  step("created");
  if (f.keepMode_ && ::fchmod(f.fd_, f.mode_) != 0) return f.failure(errno);
  return Result<AtomicFile>(std::move(f));
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)),
      resolved_(std::move(o.resolved_)),
      named_(std::move(o.named_)),
      fd_(o.fd_),
      direct_(o.direct_),
      keepMode_(o.keepMode_),
      mode_(o.mode_) {
  o.fd_ = -1;
  o.named_.clear();
}

AtomicFile::~AtomicFile() { abandon(); }

Status AtomicFile::failure(int error) const {
  return Status::failure(target_.string() + ": " + std::system_category().message(error));
}

void AtomicFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) {
    ::unlink(named_.c_str());
    forgetPending(named_);
    named_.clear();
  }
}

Status AtomicFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

Status AtomicFile::commit() {
  if (fd_ < 0) return failure(EBADF);
  if (direct_) {
    const int closed = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    return closed == 0 ? Status::success() : failure(error);
  }
  // Each step keeps its own errno: the clean-up must not overwrite it.
  auto fail = [this](int error) {
    abandon();
    return failure(error);
  };
  if (::fsync(fd_) != 0) return fail(errno);

  fs::path folder = resolved_.parent_path();
  if (folder.empty()) folder = ".";
  if (named_.empty()) {
    // The unnamed file gets a name beside the target for the moment it
    // takes to rename it over the target (a link cannot replace a file).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; named_.empty(); ++attempt) {
      // Registered before the name exists: a signal between the link and
      // the rename removes it.
      const std::string name = temporaryName(folder, resolved_);
      registerPending(name);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        step("linked");
        named_ = name;
      } else {
        const int error = errno;
        forgetPending(name);
        if (error != EEXIST || attempt > 100) return fail(error);
      }
    }
  }
  if (::close(fd_) != 0) {
    const int error = errno;
    fd_ = -1;
    return fail(error);
  }
  fd_ = -1;
  if (::rename(named_.c_str(), resolved_.c_str()) != 0) return fail(errno);
  forgetPending(named_);
  named_.clear();

  // Make the rename itself durable. The new file is complete and in place
  // by now, so a folder that cannot be flushed is no reason to fail.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::success();
}

Status writeFileAtomically(const fs::path& target, std::string_view data, DeviceTarget devices) {
  Result<AtomicFile> file = AtomicFile::create(target, devices);
  if (!file.ok()) return file.status();
  if (Status written = file->write(data); !written.ok()) return written;
  return file->commit();
}

void removePendingTemporaries() {
  for (auto& slot : gPending) {
    if (const char* p = slot.load()) ::unlink(p);
  }
}

const char* fileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a device";
  return "not a regular file";
}

namespace testing_ {
void useNamedTemporaries(bool named) { gNamedOnly = named; }
void onStep(void (*hook)(const char* step)) { gStepHook = hook; }
}  // namespace testing_

bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace orv
