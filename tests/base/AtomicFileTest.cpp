#include <gtest/gtest.h>
#include <sys/stat.h>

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
