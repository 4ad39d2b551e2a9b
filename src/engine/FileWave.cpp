#include "engine/FileWave.h"

#include <filesystem>
#include <system_error>

namespace orv {

FileWave::FileWave(std::string capturePath, std::string playbackPath, ClockMode mode)
    : ClockedWave(mode), capturePath_(std::move(capturePath)), playbackPath_(std::move(playbackPath)) {}

FileWave::~FileWave() { shutdown(); }

std::string FileWave::captureName() const {
  return capturePath_.empty() ? std::string("silence (no capture file)") : "capture file " + capturePath_;
}

std::string FileWave::playbackName() const {
  return playbackPath_.empty() ? std::string("discarded (no playback file)") : "playback file " + playbackPath_;
}

DeviceStatus FileWave::openSource(const WaveFormat& format) {
  if (capturePath_.empty()) return DeviceStatus::success();
  if (format.bitsPerSample != 16) {
    return DeviceStatus::failure("capture file " + capturePath_ + ": the stream asks for " +
                                 std::to_string(format.bitsPerSample) + " bits, only 16 are supported");
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(capturePath_.c_str(), SFM_READ, &info);
  if (!f) return DeviceStatus::failure("capture file " + capturePath_ + ": " + sf_strerror(nullptr));
  if (info.channels != format.channels || info.samplerate != static_cast<int>(format.samplesPerSec)) {
    sf_close(f);
    return DeviceStatus::failure("capture file " + capturePath_ + ": " + std::to_string(info.channels) +
                                 " channels at " + std::to_string(info.samplerate) + " Hz, the stream needs " +
                                 std::to_string(format.channels) + " channels at " +
                                 std::to_string(format.samplesPerSec) + " Hz");
  }
  source_ = f;
  return DeviceStatus::success();
}

std::size_t FileWave::readSource(std::byte* dst, std::size_t frames) {
  if (!source_) return ClockedWave::readSource(dst, frames);
  const sf_count_t got = sf_readf_short(source_, reinterpret_cast<short*>(dst), static_cast<sf_count_t>(frames));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void FileWave::closeSource() {
  if (source_) sf_close(source_);
  source_ = nullptr;
}

DeviceStatus FileWave::openSink(const WaveFormat& format) {
  if (playbackPath_.empty()) return DeviceStatus::success();
  if (format.bitsPerSample != 16) {
    return DeviceStatus::failure("playback file " + playbackPath_ + ": the stream asks for " +
                                 std::to_string(format.bitsPerSample) + " bits, only 16 are supported");
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.samplesPerSec);
  info.channels = format.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  partPath_ = playbackPath_ + ".part";
  sinkError_.clear();
  SNDFILE* f = sf_open(partPath_.c_str(), SFM_WRITE, &info);
  if (!f) return DeviceStatus::failure("playback file " + playbackPath_ + ": " + sf_strerror(nullptr));
  sink_ = f;
  return DeviceStatus::success();
}

void FileWave::writeSink(const std::byte* src, std::size_t frames) {
  if (!sink_ || !sinkError_.empty()) return;
  const sf_count_t written = sf_writef_short(sink_, reinterpret_cast<const short*>(src), static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames)) {
    sinkError_ = "playback file " + playbackPath_ + ": write failed (" + sf_strerror(sink_) + ")";
  }
}

// A recording that could not be written completely never appears under the
// requested name: the partial file is removed and the reason kept.
void FileWave::closeSink() {
  if (!sink_) return;
  if (sf_close(sink_) != 0 && sinkError_.empty()) {
    sinkError_ = "playback file " + playbackPath_ + ": write failed";
  }
  sink_ = nullptr;
  std::error_code ec;
  if (sinkError_.empty()) {
    std::filesystem::rename(partPath_, playbackPath_, ec);
    if (ec) sinkError_ = "playback file " + playbackPath_ + ": cannot be written (" + ec.message() + ")";
  }
  if (!sinkError_.empty()) std::filesystem::remove(partPath_, ec);
}

}  // namespace orv
