#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "settings/SettingsLocation.h"

namespace orv {
namespace {

using test::TempFolder;
using test::writeText;

TEST(SettingsLocation, AWritableProgramFolderKeepsTheFileBesideTheProgram) {
  TempFolder dir;
  EXPECT_EQ(settingsFileFor(dir.path(), "/xdg", "/home/u"), dir / "Settings.ini");
}

TEST(SettingsLocation, AProgramFolderThatCannotTakeAFileSendsItToTheConfigurationFolder) {
  // Tests run as root, which ignores permission bits: a folder path through
  // a regular file is one that no one can write into.
  TempFolder dir;
  writeText(dir / "plain", "x");
  const auto readOnly = dir / "plain" / "bin";
  struct Case {
    const char* xdg;
    const char* home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/orvane/Settings.ini"},
      {"", "/home/u", "/home/u/.config/orvane/Settings.ini"},
      {"relative", "/home/u", "/home/u/.config/orvane/Settings.ini"},
      {"", "", readOnly / "Settings.ini"},  // nowhere better: beside the program
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settingsFileFor(readOnly, c.xdg, c.home), c.expected) << c.xdg << " / " << c.home;
  }
}

}  // namespace
}  // namespace orv
