#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "settings/SettingsLock.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::TempFolder;
using test::writeText;
namespace fs = std::filesystem;

// The first program on a settings file may save it; a second one on the
// same file (by any name, in this process or another) learns that it may
// not, until the first lets go. Other files are not held.
TEST(SettingsLock, OneSaverPerSettingsFileUntilItLetsGo) {
  TempFolder dir;
  writeText(dir / "Settings.ini", "[NB]\nNBLevel=3\n");
  fs::create_symlink(dir / "Settings.ini", dir / "link.ini");

  std::optional<SettingsLock> first(SettingsLock::take(dir / "Settings.ini"));
  EXPECT_EQ(first->state(), SettingsLock::State::Held);
  EXPECT_EQ(SettingsLock::take(dir / "Settings.ini").state(), SettingsLock::State::HeldElsewhere);
  EXPECT_EQ(SettingsLock::take(dir / "link.ini").state(), SettingsLock::State::HeldElsewhere);
  EXPECT_EQ(SettingsLock::take(dir / "Other.ini").state(), SettingsLock::State::Held);

  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(SettingsLock::take(dir / "Settings.ini").state() == SettingsLock::State::HeldElsewhere ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process did not see the holder";

  first.reset();
  EXPECT_EQ(SettingsLock::take(dir / "Settings.ini").state(), SettingsLock::State::Held);
  // The settings file itself is never touched.
  EXPECT_EQ(test::readText(dir / "Settings.ini"), "[NB]\nNBLevel=3\n");
}

TEST(SettingsLock, AFolderThatTakesNoLockFileLeavesTheFileUnguarded) {
  TempFolder dir;
  writeText(dir / "plain", "x");
  const SettingsLock lock = SettingsLock::take(dir / "plain" / "Settings.ini");
  EXPECT_EQ(lock.state(), SettingsLock::State::Unavailable);
  EXPECT_NE(lock.reason().find("Not a directory"), std::string::npos) << lock.reason();
}

}  // namespace
}  // namespace orv
