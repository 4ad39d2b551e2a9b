#include "base/WavFile.h"

#include <algorithm>
#include <system_error>

#include "base/TData.h"

namespace orv {

namespace {

constexpr std::size_t kChunkFrames = 4096;

}  // namespace

std::int16_t toSixteenBitScale(double v) {
  return static_cast<std::int16_t>(std::clamp(roundHalfEven(v * 32768.0), -32768, 32767));
}

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
  WavReader r;
  r.path_ = path;
  r.file_.reset(sf_open(path.c_str(), SFM_READ, &r.info_));
  if (!r.file_) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Status::failure(path.string() + ": no such file");
    return Status::failure(path.string() + ": not a readable audio file (" + sf_strerror(nullptr) + ")");
  }
  r.scratch_.resize(kChunkFrames * static_cast<std::size_t>(r.info_.channels));
  return Result<WavReader>(std::move(r));
}

WavReader::~WavReader() = default;

std::size_t WavReader::read16(std::int16_t* dst, std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(info_.channels);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t want = std::min(kChunkFrames, frames - done);
    const sf_count_t got = sf_readf_double(file_.get(), scratch_.data(), static_cast<sf_count_t>(want));
    if (got <= 0) break;
    const std::size_t n = static_cast<std::size_t>(got) * channels;
    for (std::size_t i = 0; i < n; ++i) dst[done * channels + i] = toSixteenBitScale(scratch_[i]);
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  return done;
}

Status WavReader::readStatus() const {
  if (sf_error(file_.get()) == SF_ERR_NO_ERROR) return Status::success();
  return Status::failure(path_.string() + ": read failed (" + sf_strerror(file_.get()) + ")");
}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, int channels, int sampleRate) {
  Result<AtomicFile> file = AtomicFile::create(path, DeviceTarget::WriteInto);
  if (!file.ok()) return file.status();
  WavWriter w(std::move(*file));
  w.path_ = path;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  w.sndfile_.reset(sf_open_fd(w.file_.fd(), SFM_WRITE, &info, SF_FALSE));
  if (!w.sndfile_)
    return Status::failure(path.string() + ": cannot be written (" + sf_strerror(nullptr) + ")");
  return Result<WavWriter>(std::move(w));
}

WavWriter::~WavWriter() = default;

Status WavWriter::write16(const std::int16_t* src, std::size_t frames) {
  const sf_count_t n = static_cast<sf_count_t>(frames);
  if (sf_writef_short(sndfile_.get(), src, n) != n) {
    return Status::failure(path_.string() + ": write failed (" + sf_strerror(sndfile_.get()) + ")");
  }
  return Status::success();
}

Status WavWriter::finish() {
  // Closing writes the final header; libsndfile reports a failure there
  // only through the return value.
  if (sf_close(sndfile_.release()) != 0) return Status::failure(path_.string() + ": write failed");
  return file_.commit();
}

}  // namespace orv
