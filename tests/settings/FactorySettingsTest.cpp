// The starter settings file: what it holds, and how it is put in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/FactorySettings.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace orv;
using test::readText;
using test::writeText;

// Loaded and saved again, the starter file comes back byte for byte: every
// key of every section is there, in the save order, spelled as the program
// spells it, and each value is one its slider takes as it is (a misspelt key
// would be added at the save, an out-of-range value clamped).
TEST(FactorySettings, EveryKeyIsPresentAndLoadsUnchanged) {
  const std::string text(factorySettingsText());
  Settings settings;
  settings.load(IniFile::parse(text));
  IniFile saved = IniFile::parse(text);
  settings.save(saved);
  EXPECT_EQ(saved.text(), text);
}

TEST(FactorySettings, WrittenOnlyWhereNothingIsYet) {
  const test::TempFolder dir;

  const fs::path fresh = dir / "Settings.ini";
  Result<bool> first = installFactorySettings(fresh);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(readText(fresh), std::string(factorySettingsText()));

  writeText(dir / "mine.ini", "[NB]\nNBLevel=50\n");
  fs::create_symlink(dir / "gone.ini", dir / "broken.ini");
  for (const fs::path& taken : {fresh, dir / "mine.ini", dir / "broken.ini"}) {
    SCOPED_TRACE(taken);
    const std::string before = fs::is_symlink(taken) ? "" : readText(taken);
    Result<bool> again = installFactorySettings(taken);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_FALSE(*again);
    if (!before.empty()) {
      EXPECT_EQ(readText(taken), before);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "gone.ini"));  // a broken link is not followed
}

TEST(FactorySettings, AFolderThatCannotTakeTheFileIsReportedByName) {
  const test::TempFolder dir;
  writeText(dir / "plain", "not a folder");
  const fs::path target = dir / "plain" / "Settings.ini";
  Result<bool> installed = installFactorySettings(target);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.message().find(target.string()), std::string::npos) << installed.message();
  EXPECT_EQ(readText(dir / "plain"), "not a folder");
}
