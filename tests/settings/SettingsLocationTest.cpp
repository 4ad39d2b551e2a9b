#include <gtest/gtest.h>

#include "settings/SettingsLocation.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::TempFolder;
using test::writeText;

TEST(SettingsLocation, AWritableProgramFolderKeepsTheFileBesideTheProgram) {
  TempFolder dir;
  EXPECT_EQ(settingsFileFor(dir.path(), (dir / "xdg").string(), "/home/u"), dir / "Settings.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "xdg"));
}

TEST(SettingsLocation, AProgramFolderThatCannotTakeAFileSendsItToTheConfigurationFolder) {
  // Tests run as root, which ignores permission bits: a folder path through
  // a regular file is one that no one can write into.
  TempFolder dir;
  writeText(dir / "plain", "x");
  const auto readOnly = dir / "plain" / "bin";
  const std::string xdg = (dir / "xdg").string(), home = (dir / "home").string();
  struct Case {
    std::string xdg;
    std::string home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {xdg, home, dir / "xdg" / "orvane" / "Settings.ini"},
      {"", home, dir / "home" / ".config" / "orvane" / "Settings.ini"},
      {"relative", home, dir / "home" / ".config" / "orvane" / "Settings.ini"},
      {"", "", readOnly / "Settings.ini"},  // nowhere better: beside the program
  };
  for (const Case& c : cases) {
    const auto chosen = settingsFileFor(readOnly, c.xdg, c.home);
    EXPECT_EQ(chosen, c.expected) << c.xdg << " / " << c.home;
    // The configuration folder is there for the first save.
    if (chosen != readOnly / "Settings.ini") {
      EXPECT_TRUE(std::filesystem::is_directory(chosen.parent_path()));
    }
  }
}

// Only saying where the file is (orvane-cli settings) names the same place
// and makes nothing.
TEST(SettingsLocation, NamingThePlaceCreatesNoFolder) {
  TempFolder dir;
  writeText(dir / "plain", "x");
  const auto chosen =
      settingsFileFor(dir / "plain" / "bin", (dir / "xdg").string(), "", SettingsFolder::AsItIs);
  EXPECT_EQ(chosen, dir / "xdg" / "orvane" / "Settings.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "xdg"));
}

}  // namespace
}  // namespace orv
