#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/AtomicFile.h"
#include "settings/NumberText.h"

namespace orv {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// What one line of the file is. Lines that are neither a section header nor
// a key (comments, blank lines, text without "=") are kept but never read.
struct Line {
  enum class Type { Other, Section, Key };
  Type type = Type::Other;
  std::string_view name;       // section or key name, trimmed
  std::size_t valueStart = 0;  // where the key's value begins in the line
};

Line classify(std::string_view raw) {
  Line line;
  std::string_view t = trim(raw);
  if (t.empty() || t.front() == ';' || t.front() == '#') return line;
  if (t.front() == '[') {
    t.remove_prefix(1);
    line.type = Line::Type::Section;
    line.name = trim(t.substr(0, t.find(']')));
    return line;
  }
  std::size_t eq = raw.find('=');
  if (eq == std::string_view::npos) return line;
  line.name = trim(raw.substr(0, eq));
  if (line.name.empty()) return line;
  line.type = Line::Type::Key;
  line.valueStart = eq + 1;
  while (line.valueStart < raw.size() && isBlank(raw[line.valueStart])) ++line.valueStart;
  return line;
}

// UTF-16 text (after its byte-order mark) as UTF-8. A lone surrogate is
// kept as its own three-byte sequence, so that writing the text back gives
// the same units; a last odd byte is no character and is dropped.
std::string fromUtf16(std::string_view bytes, bool littleEndian) {
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return littleEndian ? static_cast<char32_t>(a | b << 8) : static_cast<char32_t>(a << 8 | b);
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 text back to UTF-16 units in the given byte order. A byte that
// starts no valid sequence becomes U+FFFD.
std::string toUtf16(std::string_view text, bool littleEndian) {
  std::string out;
  auto put = [&](char32_t u) {
    const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    bool valid = length > 0 && i + length <= text.size();
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    if (!valid || c > 0x10FFFF) {
      put(0xFFFD);
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

std::string_view firstLine(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }

std::string describe(std::string_view action, const std::filesystem::path& path, int error) {
  return std::string(action) + " '" + path.string() + "': " + std::system_category().message(error);
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

IniFile IniFile::parse(std::string_view text) {
  IniFile file;
  // A UTF-16 file (a Windows editor's "Unicode") is edited as UTF-8 and
  // written back in its own byte order.
  std::string decoded;
  if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
    file.encoding_ = text[0] == '\xFF' ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
    decoded = fromUtf16(text.substr(2), file.encoding_ == Encoding::Utf16LittleEndian);
    text = decoded;
  } else if (text.substr(0, kBom.size()) == kBom) {
    file.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  std::size_t firstBreak = text.find('\n');
  file.crlf_ = firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    file.lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return file;
}

Result<IniFile> IniFile::load(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO cannot hold the open; only a regular file
  // of sane size is read at all (a device such as /dev/zero never ends).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return IniFile{};
    return Status::failure(describe("cannot read", path, error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failure("cannot read '" + path.string() + "': not a regular file");
  }
  auto tooLarge = [&] {
    ::close(fd);
    return Status::failure("cannot read '" + path.string() + "': larger than 1 MiB, not a settings file");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) return tooLarge();
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return Status::failure(describe("cannot read", path, error));
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileBytes) return tooLarge();  // it grew while being read
  }
  ::close(fd);
  return parse(text);
}

std::optional<IniFile::Range> IniFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line line = classify(lines_[i]);
    if (line.type != Line::Type::Section || !sameName(line.name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && classify(lines_[end]).type != Line::Type::Section) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const Range& range, std::string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    Line line = classify(lines_[i]);
    if (line.type == Line::Type::Key && sameName(line.name, key)) return i;
  }
  return std::nullopt;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section).has_value(); }

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  auto range = findSection(section);
  if (!range) return std::nullopt;
  auto index = findKey(*range, key);
  if (!index) return std::nullopt;
  std::string_view raw = lines_[*index];
  std::string_view value = trim(raw.substr(classify(raw).valueStart));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValueLength));
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key) const {
  auto value = read(section, key);
  return value ? readIniInteger(*value) : 0;
}

double IniFile::readReal(std::string_view section, std::string_view key) const {
  auto value = read(section, key);
  return value ? readIniReal(*value) : 0.0;
}

void IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
  value = firstLine(value);
  auto range = findSection(section);
  if (!range) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + std::string(value));
    return;
  }
  if (auto index = findKey(*range, key)) {
    // Keep the line's own spelling of the key and its spacing; only the
    // value changes.
    std::string& line = lines_[*index];
    line.erase(classify(line).valueStart);
    line.append(value);
    return;
  }
  // A new key goes after the section's last key (or right under its header),
  // ahead of any blank lines or comments that lead into the next section.
  std::size_t insertAt = range->header + 1;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    if (classify(lines_[i]).type == Line::Type::Key) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                std::string(key) + "=" + std::string(value));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
  write(section, key, formatInteger(value));
}

void IniFile::writeReal(std::string_view section, std::string_view key, double value) {
  write(section, key, formatReal(value));
}

std::string IniFile::text() const {
  std::string out;
  if (bom_) out.append(kBom);
  const std::string_view eol = crlf_ ? "\r\n" : "\n";
  for (const std::string& line : lines_) {
    out.append(line);
    out.append(eol);
  }
  if (encoding_ == Encoding::Utf8) return out;
  const bool littleEndian = encoding_ == Encoding::Utf16LittleEndian;
  return (littleEndian ? "\xFF\xFE" : "\xFE\xFF") + toUtf16(out, littleEndian);
}

Status IniFile::save(const std::filesystem::path& path) const {
  // The read limit holds for what is written too: a file saved past it
  // would lock every later start out of its own settings.
  const std::string bytes = text();
  if (bytes.size() > kMaxFileBytes) {
    return Status::failure("cannot save '" + path.string() +
                           "': it would be larger than 1 MiB, more than the programs read; left as it was");
  }
  return writeFileAtomically(path, bytes);
}

}  // namespace orv
