#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFile.h"
#include "support/TempFolder.h"

using namespace orv;
using orv::test::readText;
using orv::test::TempFolder;
using orv::test::writeText;
namespace fs = std::filesystem;

namespace {

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Runs `body` in a child process under an ordinary user's ids (the tests run
// as root, whose rights ignore permission bits); its return value is the
// child's exit code.
template <class Body>
int asOrdinaryUser(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(AtomicFile, TheOldFileStaysUntilCommitAndNothingElseEverAppears) {
  TempFolder dir;
  const fs::path path = dir / "out.txt";
  writeText(path, "old");
  {
    Result<AtomicFile> f = AtomicFile::create(path);
    ASSERT_TRUE(f.ok()) << f.message();
    ASSERT_TRUE(f->write("half").ok());
    EXPECT_EQ(readText(path), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
  }  // dropped without commit, as when the writer fails or is interrupted
  EXPECT_EQ(readText(path), "old");
  EXPECT_EQ(entries(dir.path()), 1u);

  ASSERT_TRUE(writeFileAtomically(path, "new").ok());
  EXPECT_EQ(readText(path), "new");
  EXPECT_EQ(entries(dir.path()), 1u);
  ASSERT_TRUE(writeFileAtomically(dir / "fresh.txt", "made").ok());
  EXPECT_EQ(readText(dir / "fresh.txt"), "made");
}

TEST(AtomicFile, ALinkIsFollowedAndStaysALinkAndPermissionsAreKept) {
  TempFolder dir;
  fs::create_directories(dir / "real");
  writeText(dir / "real" / "file", "old");
  fs::permissions(dir / "real" / "file", fs::perms(0600));
  // A relative link to a link.
  fs::create_symlink("real/file", dir / "first");
  fs::create_symlink(dir / "first", dir / "second");
  ASSERT_TRUE(writeFileAtomically(dir / "second", "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "second"));
  EXPECT_TRUE(fs::is_symlink(dir / "first"));
  EXPECT_EQ(readText(dir / "real" / "file"), "new");
  EXPECT_EQ(fs::status(dir / "real" / "file").permissions(), fs::perms(0600));
  EXPECT_EQ(entries(dir / "real"), 1u);
}

TEST(AtomicFile, WhatIsNotARegularFileIsNeverReplaced) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder");
  writeText(dir / "plain", "a file");
  struct Row {
    fs::path target;
    DeviceTarget devices;
    const char* reason;  // empty: allowed
  };
  const Row rows[] = {
      {dir / "fifo", DeviceTarget::WriteInto, "FIFO"},
      {dir / "folder", DeviceTarget::WriteInto, "folder"},
      {"/dev/null", DeviceTarget::Refuse, "device"},
      {dir / "plain" / "under", DeviceTarget::WriteInto, "Not a directory"},
      {"/dev/null", DeviceTarget::WriteInto, ""},
      {"/dev/full", DeviceTarget::WriteInto, "No space left on device"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target.string());
    Status st = writeFileAtomically(r.target, std::string(100000, 'x'), r.devices);
    if (*r.reason == '\0') {
      EXPECT_TRUE(st.ok()) << st.message();
      continue;
    }
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.message().find(r.target.string()), std::string::npos) << st.message();
    EXPECT_NE(st.message().find(r.reason), std::string::npos) << st.message();
    EXPECT_EQ(st.message().find('\n'), std::string::npos);
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(entries(dir.path()), 3u);
}

// The clean-up after a failed rename must not overwrite the reason.
TEST(AtomicFile, AFailedRenameReportsItsOwnReasonAndLeavesNoTemporary) {
  TempFolder dir;
  const fs::path path = dir / "out";
  Result<AtomicFile> f = AtomicFile::create(path);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->write("data").ok());
  fs::create_directories(path / "inside");  // a non-empty folder took the name meanwhile
  Status st = f->commit();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find("Is a directory"), std::string::npos) << st.message();
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}

TEST(AtomicFile, SameFileSeesThroughHardAndSymbolicLinks) {
  TempFolder dir;
  writeText(dir / "a", "x");
  writeText(dir / "b", "x");
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "hard", dir / "soft");
  EXPECT_TRUE(sameFile(dir / "a", dir / "hard"));
  EXPECT_TRUE(sameFile(dir / "soft", dir / "a"));
  EXPECT_FALSE(sameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(sameFile(dir / "a", dir / "missing"));
}

// Replacing a file by rename needs only the folder's write permission; a
// file its owner made read-only must still not be replaced behind the
// user's back. Root keeps root's rights, as cp does.
TEST(AtomicFile, AFileTheUserMayNotWriteIsRefusedWithTheSystemsReason) {
  TempFolder dir;
  fs::permissions(dir.path(), fs::perms::all);  // the folder itself is writable for everyone
  const fs::path path = dir / "protected.wav";
  writeText(path, "old");
  fs::permissions(path, fs::perms(0444));
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";

  const int refused = asOrdinaryUser([&] {
    const Status st = writeFileAtomically(path, "new");
    if (st.ok()) return 1;
    return st.message() == path.string() + ": Permission denied" ? 0 : 2;
  });
  EXPECT_EQ(refused, 0) << "1: replaced, 2: another message";
  EXPECT_EQ(readText(path), "old");
  EXPECT_EQ(entries(dir.path()), 1u);

  // A file of the user's own that is writable is replaced as ever.
  writeText(dir / "own.wav", "old");
  ASSERT_EQ(::chown((dir / "own.wav").c_str(), 65534, 65534), 0);
  EXPECT_EQ(asOrdinaryUser([&] { return writeFileAtomically(dir / "own.wav", "new").ok() ? 0 : 1; }), 0);
  EXPECT_EQ(readText(dir / "own.wav"), "new");

  ASSERT_TRUE(writeFileAtomically(path, "root's").ok());
  EXPECT_EQ(readText(path), "root's");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444));
}

namespace {

// The pid of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// Where the file system has no unnamed files, a killed writer's temporary
// stays behind; it carries the writer's pid, and the next write into the
// folder removes it once that writer is gone. Nothing else is touched.
TEST(AtomicFile, AWriteRemovesTheNamedTemporariesOfWritersThatAreGone) {
  TempFolder dir;
  const std::string gone = std::to_string(endedProcess());
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> kept = {".take.wav.new-" + alive + "-1-Ab3xYz",
                                         "take.wav.new-" + gone + "-1-x", ".take.wav.new-x" + gone + "-1",
                                         ".take.wav.keep", "notes.txt"};
  for (const std::string& name : kept) writeText(dir / name, "kept");
  writeText(dir / (".take.wav.new-" + gone + "-0-Qw7eRt"), "stale");
  writeText(dir / (".other.ini.new-" + gone + "-12-9"), "stale");

  ASSERT_TRUE(writeFileAtomically(dir / "next.wav", "new").ok());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.push_back("next.wav");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// A terminating signal at any step of a write (caught as the programs catch
// it: pending temporaries removed, then exit) leaves only the old file, with
// unnamed temporaries and with named ones.
TEST(AtomicFile, ASignalAtAnyStepLeavesNoTemporary) {
  struct Row {
    const char* step;
    bool named;
  };
  const Row rows[] = {{"created", false}, {"linked", false}, {"created", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.step) + (r.named ? ", named temporary" : ", unnamed temporary"));
    TempFolder dir;
    writeText(dir / "out.wav", "old");
    const pid_t child = ::fork();
    if (child == 0) {
      static const char* stopAt;
      stopAt = r.step;
      std::signal(SIGTERM, [](int) {
        removePendingTemporaries();
        ::_exit(143);
      });
      testing_::useNamedTemporaries(r.named);
      testing_::onStep([](const char* step) {
        if (std::string_view(step) == stopAt) ::raise(SIGTERM);
      });
      ::_exit(writeFileAtomically(dir / "out.wav", "new").ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "the step was never reached";
    EXPECT_EQ(readText(dir / "out.wav"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
  }
}
