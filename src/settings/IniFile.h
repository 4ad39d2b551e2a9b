#pragma once
// The settings file: INI text read and written with profile-string
// semantics. Section and key names match without regard to case; a value is
// read up to 2047 characters; writing a key creates the section or the key
// where it is missing and replaces the value otherwise, and every other line
// (comments, unknown sections and keys, blank lines, their order) stays as it
// was. A new section goes at the end.
//
// The file is edited as an in-memory copy of its lines and written back in
// one atomic step by save(), so a crash or a full disk during a save never
// leaves a half-written file behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"

namespace orv {

// Section and key names match without regard to (ASCII) case.
bool sameName(std::string_view a, std::string_view b);

class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;
  // A real settings file is a few kilobytes; anything far larger is not one.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  IniFile() = default;

  // The lines of an INI text. Both LF and CRLF line ends are understood, and
  // UTF-8 or UTF-16 (either byte order, told by its byte-order mark); the
  // file keeps the style and encoding it came with.
  static IniFile parse(std::string_view text);

  // Reads a file. A missing file (or a missing folder on its path) is an
  // empty file, not an error; a file that exists but cannot be read is, and
  // so is anything that is not a regular file or is above kMaxFileBytes.
  static Result<IniFile> load(const std::filesystem::path& path);

  // The value of a key, trimmed of blanks, without matching quotes, cut to
  // kMaxValueLength characters; nothing when the section or key is missing.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;
  // Number keys: a missing key reads as 0 (see NumberText.h for the texts).
  std::int32_t readInteger(std::string_view section, std::string_view key) const;
  double readReal(std::string_view section, std::string_view key) const;

  // A value is one line: anything from a line break on is dropped.
  void write(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
  void writeReal(std::string_view section, std::string_view key, double value);

  bool hasSection(std::string_view section) const;
  // The file's bytes, in the encoding it came with.
  std::string text() const;

  // Writes the text to `path` atomically: a temporary file in the same
  // folder, flushed to disk, then renamed over the target. On failure the
  // old file is untouched and the reason comes back as one line naming the
  // file. A text above kMaxFileBytes is not written: load() would refuse it.
  Status save(const std::filesystem::path& path) const;

 private:
  struct Range {
    std::size_t header;  // index of the section's header line
    std::size_t end;     // one past its last line
  };
  std::optional<Range> findSection(std::string_view section) const;
  std::optional<std::size_t> findKey(const Range& range, std::string_view key) const;

  enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

  std::vector<std::string> lines_;
  bool crlf_ = false;
  bool bom_ = false;
  Encoding encoding_ = Encoding::Utf8;
};

}  // namespace orv
