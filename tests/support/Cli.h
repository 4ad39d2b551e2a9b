#pragma once
// Runs the command-line program as a user would, capturing its exit code
// and both output streams in files of the test's folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace orv::test {

struct CliRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out, err;
};

inline std::string cliBinary() {
  const std::string binary = std::string(ORVANE_BINARY_DIR) + "/src/orvane-cli";
  EXPECT_TRUE(std::filesystem::exists(binary))
      << binary << " is not built; build the orvane-cli target first";
  return binary;
}

// Runs a shell command line with both output streams going to files in
// `dir`.
inline CliRun runShell(const std::string& command, const std::filesystem::path& dir) {
  const auto out = dir / "stdout.txt";
  const auto err = dir / "stderr.txt";
  const int status = std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

// `arguments` go through the shell as written; `prefix` goes in front of
// the program (environment settings, limits such as "ulimit -f 1;").
inline CliRun runCli(const std::string& arguments, const std::filesystem::path& dir,
                     const std::string& prefix = "") {
  return runShell(prefix + "'" + cliBinary() + "' " + arguments, dir);
}

// Runs `script` with sh, $CLI naming the program; `variables` are more
// assignments put in front ("D='/tmp/x' L='/tmp/y'"). The script may run the
// program several times, in the background too.
inline CliRun runCliScript(const std::string& script, const std::filesystem::path& dir,
                           const std::string& variables = "") {
  const auto file = dir / "script.sh";
  writeText(file, script + "\n");
  return runShell("CLI='" + cliBinary() + "' " + variables + " sh '" + file.string() + "'", dir);
}

}  // namespace orv::test
