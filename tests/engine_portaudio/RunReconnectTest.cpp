// orvane-cli run over a JACK dummy server that ends in the middle of the
// run: without --reconnect the run ends with the reason and exit code 1;
// with it the run says so in one line, tries the same devices again and
// resumes once the server is back. Judged by the lines the program writes,
// with generous waits, never by how long anything took.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Cli.h"
#include "support/JackServer.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

namespace orv {
namespace {

using test::waitFor;

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RunOverJack : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string inRaw = (dir / "in.raw").string();
    // A minute of quiet input: what is captured does not matter here.
    std::ofstream(inRaw, std::ios::binary).write(std::string(60 * 24000 * 4, '\0').data(), 60 * 24000 * 4);
    conf = (dir / "asound.conf").string();
    test::writeAlsaFileDevice(conf, test::kPlugOverJack, inRaw, (dir / "out.raw").string());
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }
  void TearDown() override {
    if (runner.joinable()) {
      if (const int pid = cliPid(); pid > 0) ::kill(pid, SIGKILL);
      runner.join();
    }
    ::unsetenv("ALSA_CONFIG_PATH");
  }

  std::string err() const { return test::readText(dir / "stderr.txt"); }
  int cliPid() const { return std::atoi(test::readText(dir / "pid").c_str()); }

  // Starts run on the ALSA default device over the server, again while the
  // server is still coming up (the device is not listed or START fails at
  // once), until it runs.
  bool launch(const std::string& options) {
    return waitFor(
        [&] {
          if (runner.joinable() && !done.load()) return err().find("running on") != std::string::npos;
          if (runner.joinable()) runner.join();
          done.store(false);
          std::filesystem::remove(dir / "stderr.txt");
          runner = std::thread([this, options] {
            result =
                test::runCliScript("$CLI run --no-settings --input-device default --output-device default " +
                                       options + " & echo $! >\"$D/pid\"; wait $!",
                                   dir, "D='" + dir.path().string() + "'");
            done.store(true);
          });
          return false;
        },
        std::chrono::seconds(120));
  }

  test::TempFolder dir;
  std::string conf;
  std::thread runner;
  std::atomic<bool> done{false};
  test::CliRun result;
};

TEST_F(RunOverJack, AServerThatEndsEndsTheRunWithTheReasonOrIsWaitedForWithReconnect) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  test::JackServer jack("orvane-run-" + std::to_string(::getpid()));
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "with --reconnect" : "without --reconnect");
    if (!jack.running()) jack.start();
    ASSERT_TRUE(launch(reconnect ? "--reconnect" : "")) << err();
    jack.stop();
    if (!reconnect) {
      ASSERT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(120))) << "run ends: " << err();
      runner.join();
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_EQ(countOf(result.err, "stopped delivering audio"), 1) << result.err;
      EXPECT_EQ(countOf(result.err, " blocks; overruns "), 1) << "the summary line: " << result.err;
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return err().find("trying again every 2 s") != std::string::npos; },
                        std::chrono::seconds(120)))
        << err();
    EXPECT_EQ(countOf(err(), "stopped delivering audio"), 1) << err();
    EXPECT_FALSE(done.load()) << "run waits for the devices";
    jack.start();
    EXPECT_TRUE(waitFor([&] { return err().find("resumed on capture: default") != std::string::npos; },
                        std::chrono::seconds(120)))
        << err();
    ::kill(cliPid(), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(120))) << err();
    runner.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(countOf(result.err, " blocks; overruns "), 1) << result.err;
  }
}

}  // namespace
}  // namespace orv
