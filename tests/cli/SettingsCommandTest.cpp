// The command line's settings subcommand, run as a separate program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/Cli.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::CliRun;
using test::readText;
using test::runCli;
using test::TempFolder;
using test::writeText;

// Splits printed text into rows of whitespace-separated words; an empty line becomes an empty row,
// which still counts in the size checked below.
std::vector<std::vector<std::string>> rows(const std::string& table) {
  std::vector<std::vector<std::string>> result;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row;
    // Extraction with >> skips any run of spaces, so the table's column padding does not affect
    // the words.
    for (std::string w; words >> w;) row.push_back(w);
    result.push_back(row);
  }
  return result;
}

using Row = std::vector<std::string>;

TEST(CliSettings, PrintsEverySettingAsLoadedAtStartUp) {
  TempFolder dir;
  const auto file = dir / "in.ini";
  writeText(
      file,
      "[NOTCH]\nOrder=75\n[AGC]\nAGCLevel=20000\n[CLIP]\nPhLimON=2\n[L_R]\nDSP=1\n[IN_OUT]\nRXin=0.333\n");
  CliRun run = runCli("settings '" + file.string() + "'", dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  auto table = rows(run.out);
  // The file sets only five keys, yet all 46 are listed: missing keys appear with their defaults.
  ASSERT_EQ(table.size(), 47u);  // header and 46 keys
  EXPECT_EQ(table[0], (Row{"section", "key", "stored", "position", "block"}));
  // IN_OUT comes first although the file lists it last, so rows follow the program's order, not
  // the file's.
  EXPECT_EQ(table[1], (Row{"IN_OUT", "RXin", "0.33", "33", "0.33"}));
  auto has = [&](const Row& row) { return std::find(table.begin(), table.end(), row) != table.end(); };
  // The file's Order=75 is printed as 50 in every column, so the loaded value is not the file's
  // number.
  EXPECT_TRUE(has({"NOTCH", "Order", "50", "50", "50"}));
  EXPECT_TRUE(has({"NR", "Order", "1", "1", "1"}));
  EXPECT_TRUE(has({"NR", "Reduction", "20", "20", "20"}));  // missing: its own default, not the minimum
  EXPECT_TRUE(has({"AGC", "AGCLevel", "20000", "20000", "20000"}));
  // The stored column keeps the file's 2 while position and block show it as off and 0.
  EXPECT_TRUE(has({"CLIP", "PhLimON", "2", "off", "0"}));
  EXPECT_TRUE(has({"Equaliser", "k1", "0", "20", "1"}));
  EXPECT_TRUE(has({"NG", "NGLevel", "1", "1", "32"}));
  EXPECT_TRUE(has({"L_R", "DSP", "1", "on", "1"}));
  EXPECT_TRUE(has({"L_R", "L_Rin", "0", "off", "0"}));
  EXPECT_EQ(table.back(), (Row{"L_R", "DSP", "1", "on", "1"}));
}

TEST(CliSettings, WritesTheSectionsAsAtExitKeepingOtherLines) {
  TempFolder dir;
  const auto missing = dir / "none.ini";
  const auto out = dir / "out.ini";
  // An existing file with a comment, an unknown key and an old NOTCH value, to show which lines
  // the write keeps.
  writeText(out, "; kept\n[NOTCH]\nOrder=9\nMine=1\n");
  CliRun run = runCli("settings '" + missing.string() + "' --write '" + out.string() + "'", dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string written = readText(out);
  // The settings file does not exist, so defaults are written: Order=9 is replaced in place,
  // Mine=1 stays where it was, and the missing NOTCH keys follow it before the next section.
  EXPECT_TRUE(
      written.starts_with("; kept\n[NOTCH]\nOrder=1\nMine=1\nMu=0.05\nDelay=1\n[IN_OUT]\nRXin=0.05\n"))
      << written;
  EXPECT_TRUE(written.ends_with("\n[DSP]\nRXLevel=1\nTXLevel=1\n[L_R]\nL_Rin=0\nL_Rout=0\nDSP=0\n"))
      << written;
}

TEST(CliSettings, WithoutAFileItPrintsTheFileTheProgramsUse) {
  // The program's folder in the build tree is writable: the file lives there.
  TempFolder dir;
  CliRun run = runCli("settings", dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Without a file, settings prints only the path under the build tree's src folder.
  EXPECT_EQ(run.out, std::string(ORVANE_BINARY_DIR) + "/src/Settings.ini\n");
  // --write with no file to read is rejected with exit code 2.
  EXPECT_EQ(runCli("settings --write x.ini", dir).exitCode, 2);  // nothing to write from
}

TEST(CliSettings, FailuresAreOneLineNamingTheFile) {
  TempFolder dir;
  writeText(dir / "plain", "x");
  const auto target = dir / "plain" / "out.ini";
  CliRun write =
      runCli("settings '" + (dir / "none.ini").string() + "' --write '" + target.string() + "'", dir);
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_EQ(std::count(write.err.begin(), write.err.end(), '\n'), 1) << write.err;
  EXPECT_NE(write.err.find(target.string()), std::string::npos) << write.err;

  // A folder given as the settings file fails with exit code 1 and names that folder.
  CliRun folder = runCli("settings '" + dir.path().string() + "'", dir);
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.err.find(dir.path().string()), std::string::npos) << folder.err;

  // An unknown option and an empty command line both exit with 2, unlike the failures above, which
  // exit with 1.
  EXPECT_EQ(runCli("settings a.ini --bogus", dir).exitCode, 2);
  EXPECT_EQ(runCli("", dir).exitCode, 2);
}

}  // namespace
}  // namespace orv
