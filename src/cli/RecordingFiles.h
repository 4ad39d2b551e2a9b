#pragma once
// The two ends of `process`: a recording read as the block road takes it,
// and the road's output written as the recording was. The road runs on
// stereo at 24000 Hz; a recording at another rate is resampled to it on the
// way in and back on the way out, and a mono recording is the receiver's
// audio (the left channel, the microphone silent) and comes back as the
// left output alone.
//
// A stereo recording at 24000 Hz passes both ends untouched: no resampler,
// the very samples the WAV service reads and writes.
//
// Both ends stream block by block with buffers of fixed size allocated when
// they are opened.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Resampler.h"
#include "base/Status.h"
#include "base/WavFile.h"

namespace orv {

class RecordingSource {
 public:
  // A recording of one or two channels at any sample rate.
  static Result<RecordingSource> open(const std::filesystem::path& path);

  int channels() const { return reader_.channels(); }
  int sampleRate() const { return reader_.sampleRate(); }
  // The frames the header announces, counted at 24000 Hz.
  std::int64_t blockRoadFrames() const;
  // One line when the file is cut short (see WavReader::shortfall).
  std::optional<std::string> shortfall() const { return reader_.shortfall(); }
  // Frames read from the file so far, at its own rate.
  std::int64_t framesRead() const { return framesRead_; }

  // Up to `frames` stereo frames at 24000 Hz on the 16-bit scale (0 at the
  // end); the resampled signal is rounded (ties to even) and limited there.
  std::size_t read16(std::int16_t* dst, std::size_t frames);
  // Failure if reading or resampling stopped on an error.
  Status readStatus() const;

 private:
  explicit RecordingSource(WavReader reader) : reader_(std::move(reader)) {}
  bool resample();

  WavReader reader_;
  std::optional<Resampler> resampler_;
  std::vector<std::int16_t> mono_;  // a mono recording at 24000 Hz, before it is made stereo
  std::vector<double> input_;       // one chunk at the file's rate
  std::size_t inputFrames_ = 0, inputUsed_ = 0;
  bool inputEnded_ = false, drained_ = false;
  std::vector<double> ready_;  // resampled, not yet handed out
  std::size_t readyFrames_ = 0, readyUsed_ = 0;
  std::int64_t framesRead_ = 0;
  Status failure_;
};

// The capture file of `run`, checked before streaming as `process` checks
// a recording: one without frames is a failure (there is nothing to run
// on), and a recording that is not what its header says comes back as one
// line for the user (see WavReader::shortfall).
Result<std::optional<std::string>> checkCaptureFile(const std::filesystem::path& path);

class RecordingSink {
 public:
  // A 16-bit WAV of `channels` (1: the left output alone) at `sampleRate`.
  static Result<RecordingSink> create(const std::filesystem::path& path, int channels, int sampleRate);

  // Takes `frames` stereo frames at 24000 Hz.
  Status write16(const std::int16_t* src, std::size_t frames);
  // Completes the file and puts it in place. A resampled file ends at
  // exactly `frames` frames: the resampler's last frames beyond them are
  // dropped, or silence fills up to them. Otherwise the file holds what was
  // written.
  Status finish(std::int64_t frames);
  std::int64_t framesWritten() const { return written_; }

 private:
  RecordingSink(WavWriter writer, int channels) : writer_(std::move(writer)), channels_(channels) {}
  // Resamples `frames` frames of `input_` (nullptr: the end) and writes
  // what comes out, up to `limit` frames in all.
  Status resample(const double* in, std::size_t frames, std::int64_t limit);
  Status write(const std::int16_t* samples, std::size_t frames);

  WavWriter writer_;
  int channels_;
  std::optional<Resampler> resampler_;
  std::vector<std::int16_t> out16_;  // one chunk as it goes into the file
  std::vector<double> input_;        // one chunk at 24000 Hz
  std::vector<double> output_;       // one chunk at the file's rate
  std::int64_t written_ = 0;
};

}  // namespace orv
