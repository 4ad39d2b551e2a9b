#pragma once
// Files and the command-line program, as the end-to-end tests use them.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::test {

// A fresh folder for the running test.
inline std::filesystem::path tempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto d = std::filesystem::temp_directory_path() /
           (std::string("orvane-") + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A 16-bit WAV of interleaved samples.
inline void writeWav(const std::filesystem::path& p, int channels, int rate, const std::vector<short>& interleaved) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
  sf_close(f);
}

inline std::vector<short> readWav(const std::filesystem::path& p, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> v(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(f, v.data(), static_cast<sf_count_t>(v.size()));
  sf_close(f);
  return v;
}

struct CliRun {
  int exitCode;
  std::string out, err;
};

// Runs orvane-cli with `args` through the shell; `prefix` goes in front of
// the program (environment settings, limits).
inline CliRun cli(const std::string& args, const std::filesystem::path& dir, const std::string& prefix = "") {
  const std::string binary = std::string(ORVANE_BINARY_DIR) + "/src/orvane-cli";
  const std::string command = prefix + binary + " " + args + " >" + (dir / "stdout.txt").string() + " 2>" +
                              (dir / "stderr.txt").string();
  const int status = std::system(command.c_str());
  return {WEXITSTATUS(status), readFile(dir / "stdout.txt"), readFile(dir / "stderr.txt")};
}

}  // namespace orv::test
