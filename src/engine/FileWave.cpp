/*
 * Plays a WAV file into capture and records playback into another WAV file, as a ClockedWave
 * backend that supplies the open, read, write and close steps for each side. Each side is
 * optional. With no capture path, reads go to ClockedWave's own readSource. With no playback path,
 * written frames are dropped. The first playback failure is kept in sinkStatus_, and it stops
 * further writes and the final finish.
 */
#include "engine/FileWave.h"

namespace orv {

FileWave::FileWave(std::string capturePath, std::string playbackPath, ClockMode mode)
    : ClockedWave(mode), capturePath_(std::move(capturePath)), playbackPath_(std::move(playbackPath)) {}

FileWave::~FileWave() { shutdown(); }

std::string FileWave::captureName() const {
  return capturePath_.empty() ? std::string("silence (no capture file)") : "capture file " + capturePath_;
}

std::string FileWave::playbackName() const {
  return playbackPath_.empty() ? std::string("discarded (no playback file)")
                               : "playback file " + playbackPath_;
}

Status FileWave::openSource(const WaveFormat& format) {
  // No reader is made here, so readSource falls through to the base class.
  if (capturePath_.empty()) return Status::success();
  if (format.bitsPerSample != 16) {
    return Status::failure("capture file " + capturePath_ + ": the stream asks for " +
                           std::to_string(format.bitsPerSample) + " bits, only 16 are supported");
  }
  Result<WavReader> f = WavReader::open(capturePath_);
  if (!f.ok()) return Status::failure("capture file " + f.message());
  // Nothing is resampled or remapped: a stereo 44100 Hz file fails against a stereo 48000 Hz
  // stream.
  if (f->channels() != format.channels || f->sampleRate() != static_cast<int>(format.samplesPerSec)) {
    return Status::failure("capture file " + capturePath_ + ": " + std::to_string(f->channels()) +
                           (f->channels() == 1 ? " channel" : " channels") + " at " +
                           std::to_string(f->sampleRate()) + " Hz, the stream needs " +
                           std::to_string(format.channels) + " channels at " +
                           std::to_string(format.samplesPerSec) + " Hz");
  }
  source_.emplace(std::move(*f));
  return Status::success();
}

std::size_t FileWave::readSource(std::byte* dst, std::size_t frames) {
  if (!source_) return ClockedWave::readSource(dst, frames);
  // The int16 view relies on openSource having accepted only 16-bit streams.
  return source_->read16(reinterpret_cast<std::int16_t*>(dst), frames);
}

void FileWave::closeSource() { source_.reset(); }

Status FileWave::openSink(const WaveFormat& format) {
  if (playbackPath_.empty()) return Status::success();
  if (format.bitsPerSample != 16) {
    return Status::failure("playback file " + playbackPath_ + ": the stream asks for " +
                           std::to_string(format.bitsPerSample) + " bits, only 16 are supported");
  }
  // Cleared before each new file, so an earlier session's failure does not block this one.
  sinkStatus_ = Status::success();
  Result<WavWriter> f =
      WavWriter::create(playbackPath_, format.channels, static_cast<int>(format.samplesPerSec));
  if (!f.ok()) return Status::failure("playback file " + f.message());
  sink_.emplace(std::move(*f));
  return Status::success();
}

void FileWave::writeSink(const std::byte* src, std::size_t frames) {
  // Once a write has failed, later blocks are skipped so the first reason is the one kept.
  if (!sink_ || !sinkStatus_.ok()) return;
  if (Status written = sink_->write16(reinterpret_cast<const std::int16_t*>(src), frames); !written.ok()) {
    sinkStatus_ = Status::failure("playback file " + written.message());
  }
}

// A recording that could not be written completely never appears under the
// requested name: the unfinished file is abandoned and the reason kept.
void FileWave::closeSink() {
  if (!sink_) return;
  if (sinkStatus_.ok()) {
    if (Status finished = sink_->finish(); !finished.ok())
      sinkStatus_ = Status::failure("playback file " + finished.message());
  }
  // The writer is destroyed whether or not finish ran.
  sink_.reset();
}

}  // namespace orv
