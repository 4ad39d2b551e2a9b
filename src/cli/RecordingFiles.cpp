/*
 * Adapts a WAV recording to the block road's stereo 24000 Hz 16-bit frames, and the road's frames
 * back into a WAV like the recording. RecordingSource wraps a WavReader and takes one of three
 * paths: stereo at the road rate is read straight through, mono at the road rate is widened with a
 * silent right channel, and any other rate goes through a Resampler, buffered chunk by chunk in
 * input_ and ready_. RecordingSink runs the same paths backwards into a WavWriter. After the last
 * write16, finish must be called so the resampler's tail is flushed and the file is cut or padded
 * to the wanted length.
 */
#include "cli/RecordingFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/AudioEngine.h"

namespace orv {

namespace {

// The only rate the road takes; a file at any other rate gets a resampler on the way in and on the
// way out.
constexpr int kRoadRate = AudioEngine::kSampleRate;
// Every staging buffer holds this many frames, so read16, write16 and the resampler steps move at
// most this much at once.
constexpr std::size_t kChunkFrames = 4096;
constexpr int kLowestRate = 1000;

// A resampled value on the 16-bit scale as a 16-bit sample: the same
// rounding and limit as a recording read straight from the file (the scale
// change by a power of two is exact).
std::int16_t toSample(double v) { return toSixteenBitScale(v / 32768.0); }

}  // namespace

// Refuses anything but one or two channels, and rates below kLowestRate. It allocates only the
// buffers that its path will use: a stereo file at the road rate gets none.
Result<RecordingSource> RecordingSource::open(const std::filesystem::path& path) {
  Result<WavReader> reader = WavReader::open(path);
  if (!reader.ok()) return reader.status();
  const int channels = reader->channels();
  if (channels != 1 && channels != 2) {
    return Status::failure(path.string() + ": expected 1 or 2 channels, got " + std::to_string(channels) +
                           " channels");
  }
  // Resampling a few frames per second up to the road's rate costs minutes
  // of work for a file of kilobytes; no recording of sound is that slow.
  if (reader->sampleRate() < kLowestRate) {
    return Status::failure(path.string() + ": a sample rate of " + std::to_string(reader->sampleRate()) +
                           " Hz, below the lowest taken (" + std::to_string(kLowestRate) + " Hz)");
  }
  // From here on channels() and sampleRate() read from the moved reader, so the locals taken from
  // `reader` are not used after this.
  RecordingSource source(std::move(*reader));
  const auto width = static_cast<std::size_t>(channels);
  if (source.sampleRate() != kRoadRate) {
    Result<Resampler> resampler = Resampler::create(source.sampleRate(), kRoadRate, channels);
    if (!resampler.ok()) return Status::failure(path.string() + ": " + resampler.message());
    source.resampler_.emplace(std::move(*resampler));
    source.input_.resize(kChunkFrames * width);
    source.ready_.resize(kChunkFrames * width);
  } else if (channels == 1) {
    // A mono file at the road rate needs only a staging chunk to widen into stereo; it gets no
    // resampler.
    source.mono_.resize(kChunkFrames);
  }
  return Result<RecordingSource>(std::move(source));
}

// Header frames scaled to the road rate and rounded to the nearest frame: 96000 frames at 48000 Hz
// give 48000, and 44100 frames at 44100 Hz give 24000.
std::int64_t RecordingSource::blockRoadFrames() const {
  return static_cast<std::int64_t>(
      std::llround(static_cast<double>(reader_.frames()) * kRoadRate / sampleRate()));
}

std::size_t RecordingSource::read16(std::int16_t* dst, std::size_t frames) {
  // Stereo at the road rate: the reader fills `dst` directly, with no copy.
  if (!resampler_ && channels() == 2) {
    const std::size_t got = reader_.read16(dst, frames);
    framesRead_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t done = 0;
  // Loops until `frames` frames are done or the source runs dry; a short return is the end of the
  // recording, or an error that readStatus reports.
  while (done < frames) {
    if (!resampler_) {
      const std::size_t want = std::min(kChunkFrames, frames - done);
      const std::size_t got = reader_.read16(mono_.data(), want);
      framesRead_ += static_cast<std::int64_t>(got);
      for (std::size_t i = 0; i < got; ++i) {
        dst[2 * (done + i)] = mono_[i];
        dst[2 * (done + i) + 1] = 0;  // the microphone is silent
      }
      done += got;
      // A short read means the file has ended or failed: the frames so far are returned and
      // nothing more is attempted in this call.
      if (got < want) break;
      continue;
    }
    // Everything resampled has been handed out; one more resampler step refills ready_. False ends
    // the read with what was done.
    if (readyUsed_ == readyFrames_) {
      if (!resample()) break;
      continue;
    }
    const std::size_t n = std::min(readyFrames_ - readyUsed_, frames - done);
    // ready_ is interleaved at the file's width, so a mono chunk advances one double per frame and
    // a stereo chunk two.
    const double* from = ready_.data() + readyUsed_ * static_cast<std::size_t>(channels());
    for (std::size_t i = 0; i < n; ++i) {
      if (channels() == 2) {
        dst[2 * (done + i)] = toSample(from[2 * i]);
        dst[2 * (done + i) + 1] = toSample(from[2 * i + 1]);
      } else {
        dst[2 * (done + i)] = toSample(from[i]);
        dst[2 * (done + i) + 1] = 0;
      }
    }
    readyUsed_ += n;
    done += n;
  }
  return done;
}

// One step of the resampler into `ready_`: more of the file when the last
// chunk is used up, the end announced once the file has ended. False when
// nothing more will come.
bool RecordingSource::resample() {
  // Once drained or failed, every later call returns false without touching the reader again.
  if (drained_ || !failure_.ok()) return false;
  // The file is read again only after the last chunk has been wholly consumed.
  if (inputUsed_ == inputFrames_ && !inputEnded_) {
    inputFrames_ = reader_.readScaled(input_.data(), kChunkFrames);
    inputUsed_ = 0;
    framesRead_ += static_cast<std::int64_t>(inputFrames_);
    // A short chunk marks the end; a file whose length is an exact multiple of the chunk ends on a
    // later read of zero frames.
    inputEnded_ = inputFrames_ < kChunkFrames;
  }
  // No input left can only happen after the end, since otherwise the chunk was just refilled;
  // nullptr asks the resampler for its remaining frames.
  const bool flushing = inputUsed_ == inputFrames_;
  const double* in = flushing ? nullptr : input_.data() + inputUsed_ * static_cast<std::size_t>(channels());
  Result<Resampler::Step> step =
      resampler_->process(in, inputFrames_ - inputUsed_, ready_.data(), kChunkFrames);
  if (!step.ok()) {
    failure_ = Status::failure(reader_.path().string() + ": " + step.message());
    return false;
  }
  inputUsed_ += step->consumed;
  readyUsed_ = 0;
  readyFrames_ = step->produced;
  // A flush that still produced frames returns true, so they are handed out and the next call
  // flushes again. Only an empty flush ends the stream.
  drained_ = flushing && step->produced == 0;
  return !drained_;
}

// A resampler failure is reported ahead of the reader's own status.
Status RecordingSource::readStatus() const {
  if (!failure_.ok()) return failure_;
  return reader_.readStatus();
}

// Returns the reader's shortfall note, or nothing, for a file with frames. A file without frames
// fails, with the note appended when there is one.
Result<std::optional<std::string>> checkCaptureFile(const std::filesystem::path& path) {
  Result<WavReader> reader = WavReader::open(path);
  if (!reader.ok()) return Status::failure("capture file " + reader.message());
  if (reader->frames() == 0) {
    std::string reason = "capture file " + path.string() + ": holds no frames; nothing to run on";
    if (const auto note = reader->shortfall()) reason += " (" + *note + ")";
    return Status::failure(reason);
  }
  return reader->shortfall();
}

// The resampler runs in the opposite direction to the source's, from the road rate to the file's.
// out16_ is always allocated because both the mono path and the resampled path stage through it.
Result<RecordingSink> RecordingSink::create(const std::filesystem::path& path, int channels, int sampleRate) {
  Result<WavWriter> writer = WavWriter::create(path, channels, sampleRate);
  if (!writer.ok()) return writer.status();
  RecordingSink sink(std::move(*writer), channels);
  const auto width = static_cast<std::size_t>(channels);
  if (sampleRate != kRoadRate) {
    Result<Resampler> resampler = Resampler::create(kRoadRate, sampleRate, channels);
    if (!resampler.ok()) return Status::failure(path.string() + ": " + resampler.message());
    sink.resampler_.emplace(std::move(*resampler));
    sink.input_.resize(kChunkFrames * width);
    sink.output_.resize(kChunkFrames * width);
  }
  sink.out16_.resize(kChunkFrames * width);
  return Result<RecordingSink>(std::move(sink));
}

Status RecordingSink::write16(const std::int16_t* src, std::size_t frames) {
  // Stereo at the road rate is written as it comes.
  if (!resampler_ && channels_ == 2) return write(src, frames);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kChunkFrames, frames - done);
    const std::int16_t* from = src + 2 * done;
    if (!resampler_) {
      // Mono keeps only the left sample of each frame; the right one is dropped.
      for (std::size_t i = 0; i < n; ++i) out16_[i] = from[2 * i];  // the left output
      if (Status s = write(out16_.data(), n); !s.ok()) return s;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        // For mono the index is i, for stereo 2i: input_ is interleaved at the file's width and
        // stays on the 16-bit scale as doubles.
        input_[i * static_cast<std::size_t>(channels_)] = from[2 * i];
        if (channels_ == 2) input_[2 * i + 1] = from[2 * i + 1];
      }
      // No limit while streaming; the length is capped only by finish.
      if (Status s = resample(input_.data(), n, std::numeric_limits<std::int64_t>::max()); !s.ok()) return s;
    }
    done += n;
  }
  return Status::success();
}

// Steps the resampler repeatedly, because one input chunk can yield more than one output buffer of
// frames.
Status RecordingSink::resample(const double* in, std::size_t frames, std::int64_t limit) {
  const auto width = static_cast<std::size_t>(channels_);
  std::size_t used = 0;
  for (;;) {
    Result<Resampler::Step> step =
        resampler_->process(in ? in + used * width : nullptr, frames - used, output_.data(), kChunkFrames);
    if (!step.ok()) return step.status();
    used += step->consumed;
    // The frames still allowed under `limit`, or 0 once it is reached; produced frames beyond it
    // are dropped, not written.
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - written_));
    const std::size_t n = std::min(step->produced, room);
    for (std::size_t i = 0; i < n * width; ++i) out16_[i] = toSample(output_[i]);
    if (Status s = write(out16_.data(), n); !s.ok()) return s;
    // A full output buffer may leave more behind; an empty one at the end
    // means the resampler has given everything.
    const bool more = in ? used < frames || step->produced == kChunkFrames : step->produced > 0;
    if (!more) return Status::success();
  }
}

// Every file write passes through here, so written_ counts each frame that reached the writer.
Status RecordingSink::write(const std::int16_t* samples, std::size_t frames) {
  if (frames == 0) return Status::success();
  if (Status s = writer_.write16(samples, frames); !s.ok()) return s;
  written_ += static_cast<std::int64_t>(frames);
  return Status::success();
}

// Example: 48000 frames expected at 48000 Hz and a flush that stops at 47990 gives 10 frames of
// silence. Without a resampler the file keeps exactly what was written.
Status RecordingSink::finish(std::int64_t frames) {
  if (resampler_) {
    if (Status s = resample(nullptr, 0, frames); !s.ok()) return s;
    // The zeroed buffer is reused as silence; each write adds to written_ until the loop reaches
    // `frames`.
    std::fill(out16_.begin(), out16_.end(), 0);
    while (written_ < frames) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunkFrames, frames - written_));
      if (Status s = write(out16_.data(), n); !s.ok()) return s;
    }
  }
  return writer_.finish();
}

}  // namespace orv
