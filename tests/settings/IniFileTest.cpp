#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "settings/IniFile.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

TEST(IniFile, NamesMatchWithoutRegardToCase) {
  IniFile f = IniFile::parse("[Notch]\nORDER=12\n[nr]\norder=7\n");
  EXPECT_EQ(f.read("NOTCH", "Order"), "12");
  EXPECT_EQ(f.read("notch", "order"), "12");
  EXPECT_EQ(f.read("NR", "Order"), "7");
  EXPECT_EQ(f.read("NR", "Mu"), std::nullopt);
  EXPECT_EQ(f.read("AGC", "Order"), std::nullopt);
}

TEST(IniFile, ReadsHandEditedLines) {
  IniFile f = IniFile::parse(
      "orphan=1\n"  // before any section: not a key
      "  [ IN_OUT ]  \n"
      "  RXin  =  0.5  \n"  // blanks around name and value
      "just text\n"         // no "=": ignored
      "; RXout=9\n"         // comment
      "RXout=\"0.7\"\n"     // matching quotes dropped
      "TXin='0.2'\n"
      "TXout=\"0.3'\n"  // quotes that do not match stay
      "Empty=\n"
      "=5\n"          // no name
      "RXin=0.9\n");  // a second key of the same name: the first wins
  EXPECT_EQ(f.read("IN_OUT", "RXin"), "0.5");
  EXPECT_EQ(f.read("IN_OUT", "RXout"), "0.7");
  EXPECT_EQ(f.read("IN_OUT", "TXin"), "0.2");
  EXPECT_EQ(f.read("IN_OUT", "TXout"), "\"0.3'");
  EXPECT_EQ(f.read("IN_OUT", "Empty"), "");
  EXPECT_EQ(f.read("IN_OUT", "just text"), std::nullopt);
  EXPECT_EQ(f.read("IN_OUT", "orphan"), std::nullopt);
  EXPECT_EQ(f.read("IN_OUT", "; RXout"), std::nullopt);
  EXPECT_EQ(f.readInteger("IN_OUT", "missing"), 0);
  EXPECT_EQ(f.readReal("IN_OUT", "RXout"), 0.7);
}

TEST(IniFile, ValuesAreReadUpTo2047Characters) {
  std::string longValue(3000, '7');
  IniFile f = IniFile::parse("[S]\nK=" + longValue + "\n");
  EXPECT_EQ(f.read("S", "K"), std::string(2047, '7'));
}

TEST(IniFile, WritingReplacesOnlyTheValueAndKeepsEveryOtherLine) {
  const std::string original =
      "; settings by hand\n"
      "\n"
      "[Unknown]\n"
      "Foo=bar\n"
      "\n"
      "[notch]\n"
      "order = 75\n"
      "; tuned for 40 m\n"
      "Extra=1\n"
      "\n"
      "[NR]\n"
      "Mu=0.5\n";
  IniFile f = IniFile::parse(original);
  f.write("NOTCH", "Order", "50");  // existing key: value replaced, spelling kept
  f.write("NOTCH", "Mu", "0.05");   // new key: after the section's last key
  f.write("AGC", "AGCTime", "20");  // new section: at the end
  f.write("AGC", "AGCLevel", "20000");
  EXPECT_EQ(f.text(),
            "; settings by hand\n"
            "\n"
            "[Unknown]\n"
            "Foo=bar\n"
            "\n"
            "[notch]\n"
            "order = 50\n"
            "; tuned for 40 m\n"
            "Extra=1\n"
            "Mu=0.05\n"
            "\n"
            "[NR]\n"
            "Mu=0.5\n"
            "[AGC]\n"
            "AGCTime=20\n"
            "AGCLevel=20000\n");
}

TEST(IniFile, KeepsWindowsLineEndsAndAByteOrderMark) {
  IniFile f = IniFile::parse("\xEF\xBB\xBF[S]\r\nA=1\r\n");
  EXPECT_EQ(f.read("S", "A"), "1");
  f.write("S", "B", "2\r\n[Injected]");  // a value is one line
  EXPECT_EQ(f.text(), "\xEF\xBB\xBF[S]\r\nA=1\r\nB=2\r\n");
}

namespace {

// A text as a UTF-16 file holds it: the byte-order mark, then every unit in
// the given byte order.
std::string utf16File(const std::u16string& text, bool littleEndian) {
  std::string bytes;
  for (char16_t unit : u"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

}  // namespace

// A Windows editor's "Unicode" file: read as text, written back the way it
// came, every line (and every character beyond ASCII) kept.
TEST(IniFile, AUtf16FileIsReadAsTextAndWrittenBackInUtf16) {
  for (bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
    IniFile f =
        IniFile::parse(utf16File(u"; Einstellungen für 🎙\r\n[NB]\r\nNBLevel=5\r\n", littleEndian));
    EXPECT_EQ(f.read("NB", "NBLevel"), "5");
    f.writeInteger("NB", "NBLevel", 7);
    f.writeInteger("AGC", "AGCTime", 20);
    EXPECT_EQ(f.text(),
              utf16File(u"; Einstellungen für 🎙\r\n[NB]\r\nNBLevel=7\r\n[AGC]\r\nAGCTime=20\r\n",
                        littleEndian));
  }
}

TEST(IniFile, MissingFileLoadsEmptyAndTheFirstSaveCreatesIt) {
  TempFolder dir;
  auto loaded = IniFile::load(dir / "Settings.ini");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(loaded->text(), "");
  auto underMissingFolder = IniFile::load(dir / "none" / "Settings.ini");
  EXPECT_TRUE(underMissingFolder.ok()) << underMissingFolder.message();

  loaded->writeInteger("NB", "NBLevel", 2);
  ASSERT_TRUE(loaded->save(dir / "Settings.ini").ok());
  EXPECT_EQ(readText(dir / "Settings.ini"), "[NB]\nNBLevel=2\n");
  // Only the file itself is left in the folder: no temporary behind it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFile, AFolderCannotBeLoadedAsAFile) {
  TempFolder dir;
  auto loaded = IniFile::load(dir.path());
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.message().find(dir.path().string()), std::string::npos) << loaded.message();
}

TEST(IniFile, CommentsAndUnknownKeysSurviveASaveToDisk) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  writeText(path, "# mine\n[DSP]\nRXLevel=5\nComment=keep me\n[Other]\nx=y\n");
  auto loaded = IniFile::load(path);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  loaded->writeInteger("dsp", "rxlevel", 7);
  ASSERT_TRUE(loaded->save(path).ok());
  EXPECT_EQ(readText(path), "# mine\n[DSP]\nRXLevel=7\nComment=keep me\n[Other]\nx=y\n");
}

TEST(IniFile, SaveUnderARegularFileReportsTheReason) {
  TempFolder dir;
  writeText(dir / "plain", "not a folder");
  IniFile f;
  f.writeInteger("NB", "NBLevel", 2);
  const auto target = dir / "plain" / "Settings.ini";
  const Status saved = f.save(target);
  ASSERT_FALSE(saved.ok());
  const std::string& error = saved.message();
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// A write that fails half-way (here: the file size limit, which holds even
// for root) leaves the old file exactly as it was and no temporary behind.
TEST(IniFile, FailedWriteLeavesTheOldFileIntact) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  const std::string old = "[NB]\nNBLevel=9\n";
  writeText(path, old);

  IniFile f = IniFile::parse(old);
  f.write("Big", "Value", std::string(2000, 'x'));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status written = f.save(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.message().find(path.string()), std::string::npos) << written.message();
  EXPECT_EQ(readText(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The save adds the final line end a hand-made file may lack: a file just at
// the read limit would come back one byte over it, and from then on no
// program would read it.
TEST(IniFile, NeverSavesAFileTheProgramsWouldRefuseToRead) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  const std::string header = "[NB]\nNBLevel=3\n;";
  const std::string atLimit = header + std::string(IniFile::kMaxFileBytes - header.size(), 'x');
  writeText(path, atLimit);
  Result<IniFile> loaded = IniFile::load(path);
  ASSERT_TRUE(loaded.ok()) << loaded.message();

  const Status saved = loaded->save(path);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find(path.string()), std::string::npos) << saved.message();
  EXPECT_NE(saved.message().find("larger than 1 MiB"), std::string::npos) << saved.message();
  EXPECT_EQ(readText(path), atLimit);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // One byte less leaves room for the line end: saved, and read back.
  writeText(path, atLimit.substr(1));
  loaded = IniFile::load(path);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->save(path).ok());
  EXPECT_EQ(std::filesystem::file_size(path), IniFile::kMaxFileBytes);
  EXPECT_TRUE(IniFile::load(path).ok());
}

TEST(IniFile, SaveKeepsPermissionsAndWritesThroughALink) {
  TempFolder dir;
  const auto real = dir / "real.ini";
  writeText(real, "[A]\nk=1\n");
  std::filesystem::permissions(real, std::filesystem::perms(0600));
  std::filesystem::create_symlink(real, dir / "Settings.ini");

  auto f = IniFile::load(dir / "Settings.ini");
  ASSERT_TRUE(f.ok()) << f.message();
  f->write("A", "k", "2");
  ASSERT_TRUE(f->save(dir / "Settings.ini").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Settings.ini"));
  EXPECT_EQ(readText(real), "[A]\nk=2\n");
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
}

}  // namespace
}  // namespace orv
