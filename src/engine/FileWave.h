#pragma once
// The file backend: capture reads a recording, playback writes one. Both go
// through the program's one WAV service, so a capture file is read exactly
// as `process` reads it (any sample format, on the 16-bit scale), and the
// playback file appears complete under its name when the device closes, or
// not at all. Either path may be empty: silence in, or nothing kept.

#include <optional>
#include <string>

#include "base/WavFile.h"
#include "engine/ClockedWave.h"

namespace orv {

class FileWave final : public ClockedWave {
 public:
  FileWave(std::string capturePath, std::string playbackPath, ClockMode mode);
  ~FileWave() override;

 protected:
  Status openSource(const WaveFormat& format) override;
  std::size_t readSource(std::byte* dst, std::size_t frames) override;
  void closeSource() override;
  Status openSink(const WaveFormat& format) override;
  void writeSink(const std::byte* src, std::size_t frames) override;
  void closeSink() override;
  Status sinkStatus() const override { return sinkStatus_; }
  std::string captureName() const override;
  std::string playbackName() const override;

 private:
  std::string capturePath_;
  std::string playbackPath_;
  // The first failure writing the playback file: set on the clock thread,
  // read by the owner after the clock has stopped.
  Status sinkStatus_;
  std::optional<WavReader> source_;
  std::optional<WavWriter> sink_;
};

}  // namespace orv
