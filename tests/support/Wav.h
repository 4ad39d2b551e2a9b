#pragma once
// 16-bit WAV recordings written and read back the way a user's files are.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace orv::test {

// A 16-bit WAV of interleaved samples.
inline void writeWav(const std::filesystem::path& p, int channels, int rate,
                     const std::vector<short>& interleaved) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << p;
  sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
  sf_close(f);
}

// The interleaved samples on the 16-bit scale; empty when the file cannot
// be opened.
inline std::vector<short> readWav(const std::filesystem::path& p, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> v(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(f, v.data(), static_cast<sf_count_t>(v.size()));
  sf_close(f);
  return v;
}

inline std::vector<short> readWav(const std::filesystem::path& p) {
  SF_INFO info;
  return readWav(p, info);
}

}  // namespace orv::test
