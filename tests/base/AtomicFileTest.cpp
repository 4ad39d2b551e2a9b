#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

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
