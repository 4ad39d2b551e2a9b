#pragma once
// The file backend: capture reads a WAV file, playback writes one. The
// playback file is written under a temporary name and renamed when the
// device closes, so an interrupted run never leaves a partial file under the
// requested name. Either path may be empty: silence in, or nothing kept.

#include <sndfile.h>

#include <string>

#include "engine/ClockedWave.h"

namespace orv {

class FileWave final : public ClockedWave {
 public:
  FileWave(std::string capturePath, std::string playbackPath, ClockMode mode);
  ~FileWave() override;

 protected:
  DeviceStatus openSource(const WaveFormat& format) override;
  std::size_t readSource(std::byte* dst, std::size_t frames) override;
  void closeSource() override;
  DeviceStatus openSink(const WaveFormat& format) override;
  void writeSink(const std::byte* src, std::size_t frames) override;
  void closeSink() override;
  std::string sinkError() const override { return sinkError_; }
  std::string captureName() const override;
  std::string playbackName() const override;

 private:
  std::string capturePath_;
  std::string playbackPath_;
  std::string partPath_;
  // The first failure writing the playback file: set on the clock thread,
  // read by the owner after the clock has stopped.
  std::string sinkError_;
  SNDFILE* source_ = nullptr;
  SNDFILE* sink_ = nullptr;
};

}  // namespace orv
