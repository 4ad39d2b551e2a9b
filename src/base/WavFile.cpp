#include "base/WavFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/TData.h"

namespace orv {

namespace {

constexpr std::size_t kChunkFrames = 4096;

std::uint32_t littleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Where a RIFF WAV file's audio is, from the header itself: libsndfile
// trims a data chunk that runs past the end of the file to what is there and
// keeps the promise to itself, and it takes a data chunk's length as it
// stands even when more audio follows it. Nothing when there is nothing to
// check: not a regular file, not RIFF WAV, frames of no fixed size
// (compressed formats), or the length a streaming writer leaves open
// (0xFFFFFFFF).
struct WavLayout {
  std::uint32_t blockAlign = 0;
  std::uint64_t dataOffset = 0;  // the first byte of audio
  std::uint32_t dataBytes = 0;   // what the data chunk says it holds
  std::uint64_t fileBytes = 0;
  // Bytes after the data chunk that are no chunks (audio beyond the length
  // the chunk says), else 0.
  std::uint64_t strayBytes = 0;
};

bool isChunkName(const unsigned char* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

std::optional<WavLayout> wavLayout(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  WavLayout layout;
  layout.fileBytes = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  // A real header has a handful of chunks before the audio.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const std::uint32_t size = littleEndian32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      const unsigned tag = fmt[0] | fmt[1] << 8;
      // PCM, IEEE float, A-law, mu-law, extensible: every frame the same size.
      if (tag != 1 && tag != 3 && tag != 6 && tag != 7 && tag != 0xFFFE) return std::nullopt;
      layout.blockAlign = fmt[12] | fmt[13] << 8;
      in.seekg(static_cast<std::streamoff>(size - sizeof fmt + (size & 1)), std::ios::cur);
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (layout.blockAlign == 0 || size == 0xFFFFFFFFu) return std::nullopt;
      layout.dataOffset = static_cast<std::uint64_t>(in.tellg());
      layout.dataBytes = size;
      break;
    } else {
      // Chunks are padded to an even length.
      in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
  if (layout.dataOffset == 0) return std::nullopt;
  // What follows the data chunk should be more chunks (LIST, cue, ...), or
  // at most a few bytes of padding.
  const std::uint64_t dataEnd = layout.dataOffset + layout.dataBytes;
  std::uint64_t at = dataEnd + (layout.dataBytes & 1);
  while (at + 8 <= layout.fileBytes) {
    unsigned char head[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) break;
    at += 8 + static_cast<std::uint64_t>(littleEndian32(head + 4)) + (head[4] & 1);
    if (!isChunkName(head) || at > layout.fileBytes + 1) {
      layout.strayBytes = layout.fileBytes - dataEnd;
      break;
    }
  }
  return layout;
}

std::string seconds(std::int64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
  return text;
}

}  // namespace

std::int16_t toSixteenBitScale(double v) {
  return static_cast<std::int16_t>(std::clamp(roundHalfEven(v * 32768.0), -32768, 32767));
}

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
  WavReader r;
  r.path_ = path;
  // Opened without waiting, and only a regular file is read at all: a FIFO
  // without a writer would block for ever, a device never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Status::failure(path.string() + ": no such file");
    return Status::failure(path.string() + ": " + std::system_category().message(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failure(path.string() + ": " + fileKind(st.st_mode) + ", not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r.file_.reset(sf_open_fd(fd, SFM_READ, &r.info_, SF_TRUE));  // closes fd, also on failure
  if (!r.file_) {
    return Status::failure(path.string() + ": not a readable audio file (" + sf_strerror(nullptr) + ")");
  }
  r.scratch_.resize(kChunkFrames * static_cast<std::size_t>(r.info_.channels));
  const int container = r.info_.format & SF_FORMAT_TYPEMASK;
  if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
    if (const std::optional<WavLayout> layout = wavLayout(path)) {
      const std::int64_t promised = layout->dataBytes / layout->blockAlign;
      if (promised > r.info_.frames) r.promised_ = promised;
      if (layout->strayBytes > 0) {
        r.unread_ = path.string() + ": the data chunk says " + std::to_string(promised) + " frames, but " +
                    std::to_string(layout->strayBytes) + (promised > 0 ? " more" : "") + " bytes (" +
                    std::to_string(layout->strayBytes / layout->blockAlign) +
                    " frames) follow it; they were not read";
      }
    }
  }
  return Result<WavReader>(std::move(r));
}

std::optional<std::string> WavReader::shortfall() const {
  if (endedEarly_) {
    return path_.string() + ": ended after " + std::to_string(framesRead_) + " of the " +
           std::to_string(info_.frames) + " frames its header announced (" +
           seconds(info_.frames, info_.samplerate) + "); it shrank while being read";
  }
  if (promised_ >= 0) {
    return path_.string() + ": cut short: the header promises " + std::to_string(promised_) + " frames (" +
           seconds(promised_, info_.samplerate) + "), the file holds " + std::to_string(info_.frames) + " (" +
           seconds(info_.frames, info_.samplerate) + ")";
  }
  if (!unread_.empty()) return unread_;
  return std::nullopt;
}

void WavReader::counted(std::size_t asked, std::size_t got) {
  framesRead_ += static_cast<std::int64_t>(got);
  if (got < asked && framesRead_ < info_.frames) endedEarly_ = true;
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
  counted(frames, done);
  return done;
}

std::size_t WavReader::readScaled(double* dst, std::size_t frames) {
  const sf_count_t got = sf_readf_double(file_.get(), dst, static_cast<sf_count_t>(frames));
  counted(frames, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (got <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels);
  for (std::size_t i = 0; i < n; ++i)
    dst[i] = std::isnan(dst[i]) ? 0.0 : std::clamp(dst[i] * 32768.0, -32768.0, 32767.0);
  return static_cast<std::size_t>(got);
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
  int fd = w.file_.fd();
  if (w.file_.direct() && ::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    w.spool_.fd = ::open(ec ? "/tmp" : tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (w.spool_.fd < 0) w.spool_.fd = ::memfd_create("wav-output", MFD_CLOEXEC);
    if (w.spool_.fd < 0) return Status::failure(path.string() + ": " + std::system_category().message(errno));
    fd = w.spool_.fd;
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  w.sndfile_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
  if (!w.sndfile_)
    return Status::failure(path.string() + ": cannot be written (" + sf_strerror(nullptr) + ")");
  return Result<WavWriter>(std::move(w));
}

WavWriter::~WavWriter() = default;

WavWriter::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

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
  if (spool_.fd >= 0) {
    std::vector<char> chunk(1 << 16);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(spool_.fd, chunk.data(), chunk.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::failure(path_.string() + ": " + std::system_category().message(errno));
      if (n == 0) break;
      if (Status s = file_.write(std::string_view(chunk.data(), static_cast<std::size_t>(n))); !s.ok())
        return s;
      at += n;
    }
  }
  return file_.commit();
}

}  // namespace orv
