#pragma once
// Reading and writing recordings (WAV and whatever else libsndfile reads),
// the one place the program touches audio files: `process`, the file capture
// device and the file playback device.
//
// Every sample format is read on the 16-bit scale the sound card delivers:
// libsndfile's reals on the -1..1 scale (16-bit PCM exactly as s / 32768)
// times 32768, rounded to the nearest integer (ties to even) and limited to
// -32768..32767. A float recording is therefore read as loud as the same
// recording in 16-bit PCM, 8-bit and 24-bit ones land on the same scale, and
// values beyond full scale are limited instead of wrapping.
//
// Recordings are written as 16-bit PCM through an AtomicFile: complete under
// the requested name, or not at all.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Status.h"

namespace orv {

// One sample of libsndfile's -1..1 scale on the 16-bit scale.
std::int16_t toSixteenBitScale(double v);

class WavReader {
 public:
  static Result<WavReader> open(const std::filesystem::path& path);

  WavReader(WavReader&&) noexcept = default;
  ~WavReader();

  const std::filesystem::path& path() const { return path_; }
  int channels() const { return info_.channels; }
  int sampleRate() const { return info_.samplerate; }
  // The frames the file holds.
  std::int64_t frames() const { return info_.frames; }
  // A WAV file cut short (a recorder that died, a copy that stopped): its
  // header promises more frames than it holds. libsndfile quietly reads
  // what is there; this says how much was promised, or -1 when the file is
  // whole or its header names no length.
  std::int64_t promisedFrames() const { return promised_; }
  // One line for the user when the recording is not what its header says:
  // cut short (what the header promises and what the file holds), a data
  // chunk whose length leaves audio after it unread, or a file that shrank
  // while it was read (how far reading got).
  std::optional<std::string> shortfall() const;
  // Frames handed out so far.
  std::int64_t framesRead() const { return framesRead_; }

  // Reads up to `frames` frames, interleaved, on the 16-bit scale; returns
  // how many there were (0 at the end). Allocates nothing.
  std::size_t read16(std::int16_t* dst, std::size_t frames);
  // The same, limited alike (no number reads as 0) but not rounded: for a
  // signal that is filtered before it lands on the 16-bit grid.
  std::size_t readScaled(double* dst, std::size_t frames);
  // Failure if reading stopped on an error rather than at the end.
  Status readStatus() const;

 private:
  WavReader() = default;
  struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
  };
  std::filesystem::path path_;
  std::unique_ptr<SNDFILE, Closer> file_;
  SF_INFO info_{};
  void counted(std::size_t asked, std::size_t got);

  std::int64_t promised_ = -1;
  std::string unread_;  // the data chunk's length leaves audio unread
  std::int64_t framesRead_ = 0;
  bool endedEarly_ = false;      // reading ended before the frames announced at open
  std::vector<double> scratch_;  // one chunk of interleaved reals
};

class WavWriter {
 public:
  // A 16-bit PCM WAV at `path`. A character device there (/dev/null), or
  // a pipe through /dev/stdout, is written straight into; any other
  // non-regular file is refused.
  static Result<WavWriter> create(const std::filesystem::path& path, int channels, int sampleRate);

  WavWriter(WavWriter&&) noexcept = default;
  ~WavWriter();  // abandons an unfinished file: nothing appears under its name

  Status write16(const std::int16_t* src, std::size_t frames);
  // Completes the header and puts the file in place.
  Status finish();

 private:
  explicit WavWriter(AtomicFile file) : file_(std::move(file)) {}
  struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
  };
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(Descriptor&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Descriptor();
  };
  std::filesystem::path path_;
  AtomicFile file_;
  // A WAV header is completed at the end, which a pipe cannot take back:
  // for one, the file is made here first and copied into it at finish().
  Descriptor spool_;
  std::unique_ptr<SNDFILE, Closer> sndfile_;
};

}  // namespace orv
