// Named profiles beside the settings file: saved, listed, loaded back into
// the settings, replaced only when asked, deleted, and a damaged one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

// Captures what Settings::save writes into an empty IniFile, which is the same text the settings
// file would receive.
IniFile savedFrom(const Settings& s) {
  IniFile file;
  s.save(file);
  return file;
}

std::vector<std::int32_t> positions(const Settings& s) {
  std::vector<std::int32_t> v;
  // The bound k + 3 leaves the last three SettingKey values out of the list. The test checks the
  // DSP switch separately through stored().
  for (std::size_t k = 0; k + 3 < kSettingKeyCount; ++k)
    v.push_back(s[static_cast<SettingKey>(k)].position());
  return v;
}

TEST(Profiles, ASavedProfileLoadsBackEverySettingAndTheSwitches) {
  const TempFolder dir;
  const ProfileStore store(dir / "Settings.ini");
  EXPECT_EQ(store.folder(), dir / "profiles");
  EXPECT_TRUE(store.list().empty());

  auto s = std::make_unique<Settings>();
  // The text sets a value in four sections so that the later load has something other than
  // defaults to restore.
  s->load(IniFile::parse("[IN_OUT]\nRXin=0.7\n[NOTCH]\nDelay=7\n[NB]\nNBLevel=12\n[L_R]\nDSP=1\n"));
  const std::vector<std::int32_t> before = positions(*s);
  ASSERT_TRUE(store.save("Contest 40m", savedFrom(*s), false).ok());
  EXPECT_EQ(store.list(), std::vector<std::string>{"Contest 40m"});
  // The profile holds exactly what a save of the settings file writes.
  EXPECT_EQ(readText(dir / "profiles" / "Contest 40m.ini"), savedFrom(*s).text());

  // Each of these changes is made after the save, so only a load of the profile can undo it.
  s->setPosition(SettingKey::RXin, 3);
  s->setPosition(SettingKey::NotchDelay, 2);
  s->channel.storeDsp(TData::ofInt(0));
  Result<LoadedProfile> loaded = store.load("Contest 40m");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  // warning is optional; an intact profile loads with none.
  EXPECT_FALSE(loaded->warning) << *loaded->warning;
  s->load(loaded->file);
  EXPECT_EQ(positions(*s), before);
  EXPECT_EQ(s->stored(SettingKey::DSP).text(), "1");
}

TEST(Profiles, NamesThatCannotBeFileNamesOfTheFolderAreRefused) {
  for (const char* bad :
       {"", "   ", "a/b", "/etc/passwd", "..\\x", ".hidden", "..", "line\nbreak", "tab\there"}) {
    EXPECT_FALSE(ProfileStore::checkName(bad).ok()) << '"' << bad << '"';
  }
  for (const char* good : {"Contest", "40m SSB (low)", "Fieldday 2026", "Küste", "a.b"}) {
    EXPECT_TRUE(ProfileStore::checkName(good).ok()) << good;
  }
  const TempFolder dir;
  const ProfileStore store(dir / "Settings.ini");
  // A refused name stays refused even when replacing is allowed, and no file appears beside the
  // profiles folder.
  EXPECT_FALSE(store.save("../outside", IniFile::parse("[NB]\nNBLevel=3\n"), true).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "outside.ini"));
}

TEST(Profiles, AnExistingProfileIsReplacedOnlyWhenAskedAndDeletesGoForGood) {
  const TempFolder dir;
  const ProfileStore store(dir / "Settings.ini");
  ASSERT_TRUE(store.save("Night", IniFile::parse("[NB]\nNBLevel=3\n"), false).ok());
  // With the last argument false, an existing profile is kept. The refusal names the profile, and
  // the file keeps its first contents.
  const Status again = store.save("Night", IniFile::parse("[NB]\nNBLevel=9\n"), false);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.message().find("Night"), std::string::npos);
  EXPECT_EQ(readText(store.pathOf("Night")), "[NB]\nNBLevel=3\n");
  ASSERT_TRUE(store.save("Night", IniFile::parse("[NB]\nNBLevel=9\n"), true).ok());
  EXPECT_EQ(readText(store.pathOf("Night")), "[NB]\nNBLevel=9\n");

  ASSERT_TRUE(store.remove("Night").ok());
  EXPECT_FALSE(store.exists("Night"));
  // A second remove of the same name fails, and so does a load, whose message names the profile.
  EXPECT_FALSE(store.remove("Night").ok());
  const Result<LoadedProfile> gone = store.load("Night");
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.message().find("Night"), std::string::npos);
}

TEST(Profiles, TheListIsSortedWithoutRegardToCaseAndHoldsOnlyProfiles) {
  const TempFolder dir;
  const ProfileStore store(dir / "Settings.ini");
  std::filesystem::create_directories(store.folder());
  // Only regular ".ini" files whose names do not start with a dot are listed. The list drops the
  // extension and sorts without regard to case, so "Alpha" comes before "beta". notes.txt,
  // .hidden.ini and the directory folder.ini are left out.
  for (const char* name : {"beta.ini", "Alpha.ini", "gamma.ini", "notes.txt", ".hidden.ini"}) {
    writeText(store.folder() / name, "[NB]\nNBLevel=3\n");
  }
  std::filesystem::create_directories(store.folder() / "folder.ini");
  EXPECT_EQ(store.list(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST(Profiles, ADamagedProfileLoadsWhatItHoldsWithOneMessage) {
  const TempFolder dir;
  const ProfileStore store(dir / "Settings.ini");
  auto s = std::make_unique<Settings>();
  s->load(IniFile::parse("[IN_OUT]\nRXin=0.7\n[NB]\nNBLevel=12\n"));
  ASSERT_TRUE(store.save("Cut", savedFrom(*s), false).ok());
  // Cut off after the first section, with a torn line and some garbage.
  const std::string text = readText(store.pathOf("Cut"));
  // Keeps the saved text up to the "[FILTERS]" header, which follows IN_OUT in the save order. It
  // then appends a torn header holding control bytes.
  writeText(store.pathOf("Cut"), text.substr(0, text.find("[FILTERS]")) + "[FILT\x01\xff garbage");

  Result<LoadedProfile> loaded = store.load("Cut");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_TRUE(loaded->warning);
  EXPECT_NE(loaded->warning->find("\"Cut\""), std::string::npos) << *loaded->warning;
  // Only IN_OUT's four keys survive the cut.
  const std::string missingCount =
      std::to_string(kSettings.size() - 4) + " of " + std::to_string(kSettings.size());
  EXPECT_NE(loaded->warning->find(missingCount), std::string::npos) << *loaded->warning;
  auto fresh = std::make_unique<Settings>();
  fresh->load(loaded->file);
  EXPECT_EQ(fresh->stored(SettingKey::RXin).text(), "0.7");
  // What is missing loads as from a file without it.
  auto missing = std::make_unique<Settings>();
  missing->load(IniFile{});
  EXPECT_EQ(fresh->stored(SettingKey::NBLevel).text(), missing->stored(SettingKey::NBLevel).text());

  // A profile that cannot be read at all applies nothing.
  std::filesystem::create_directories(store.folder() / "Folder.ini");
  EXPECT_FALSE(store.load("Folder").ok());
}

TEST(Profiles, ASaveThatCannotBeWrittenIsReported) {
  const TempFolder dir;
  writeText(dir / "file", "x");
  // The profiles folder would have to be created inside a regular file, which fails. The error
  // names the "profiles" folder.
  const ProfileStore store(dir / "file" / "Settings.ini");
  const Status saved = store.save("Any", IniFile::parse("[NB]\nNBLevel=3\n"), false);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("profiles"), std::string::npos) << saved.message();
}

}  // namespace
}  // namespace orv
