#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/WavFile.h"
#include "support/TempFolder.h"

using namespace orv;
using orv::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// PCM samples are given in the format's own steps (written through
// libsndfile's 32-bit integers, which it narrows by dropping low bits, so
// they land exactly); float samples as they are.
void writeSamples(const fs::path& p, int subtype, int bits, const std::vector<double>& mono) {
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 24000;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  const auto n = static_cast<sf_count_t>(mono.size());
  if (bits == 0) {
    sf_write_double(f, mono.data(), n);
  } else {
    std::vector<int> steps;
    for (double v : mono)
      steps.push_back(
          static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << (32 - bits)));
    sf_write_int(f, steps.data(), n);
  }
  sf_close(f);
}

}  // namespace

// Each format's samples and what a 16-bit sound card would deliver: the
// value on the -1..1 scale × 32768, rounded to nearest with ties to even,
// limited to 16 bits.
TEST(WavFile, EverySampleFormatIsReadOnTheSixteenBitScaleRoundedAndLimited) {
  TempFolder dir;
  struct Row {
    const char* name;
    int subtype;
    int bits;  // 0: float samples on the -1..1 scale
    std::vector<double> samples;
    std::vector<std::int16_t> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Row> rows = {
      {"16-bit", SF_FORMAT_PCM_16, 16, {-32768, -1, 0, 12345, 32767}, {-32768, -1, 0, 12345, 32767}},
      // 24-bit steps are 1/256 of a 16-bit step: 4660.5 and 4661.5 are ties;
      // the largest value is 32767.996.
      {"24-bit",
       SF_FORMAT_PCM_24,
       24,
       {0x123480, 0x123580, -0x800000, 0x7FFFFF, 0x40, -0x81},
       {4660, 4662, -32768, 32767, 0, -1}},
      {"8-bit", SF_FORMAT_PCM_U8, 8, {-128, -1, 0, 127}, {-32768, -256, 0, 32512}},
      {"float",
       SF_FORMAT_FLOAT,
       0,
       {1.5, -1.5, 0.5, 0.25 / 32768, 1.5 / 32768, 2.5 / 32768, -0.999, nan},
       {32767, -32768, 16384, 0, 2, 2, -32735, 0}},
      {"double", SF_FORMAT_DOUBLE, 0, {-3.5 / 32768, 100.25 / 32768}, {-4, 100}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path p = dir / (std::string(r.name) + ".wav");
    writeSamples(p, r.subtype, r.bits, r.samples);
    Result<WavReader> reader = WavReader::open(p);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(reader->frames(), static_cast<std::int64_t>(r.samples.size()));
    std::vector<std::int16_t> got(r.samples.size() + 3, 7);
    EXPECT_EQ(reader->read16(got.data(), got.size()), r.samples.size());
    got.resize(r.samples.size());
    EXPECT_EQ(got, r.expected);
    EXPECT_TRUE(reader->readStatus().ok());
  }
}

TEST(WavFile, UnreadableInputsNameTheFile) {
  TempFolder dir;
  orv::test::writeText(dir / "text.wav", "not audio at all");
  for (const fs::path& p : {dir / "missing.wav", dir / "text.wav"}) {
    Result<WavReader> r = WavReader::open(p);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(p.string()), std::string::npos) << r.message();
  }
}

// A recording cut short keeps the length its header promised; what the
// file holds is read, and the promise is reported beside it.
TEST(WavFile, AFileCutShortTellsWhatItsHeaderPromised) {
  TempFolder dir;
  struct Row {
    const char* name;
    int subtype, bits;
    std::uintmax_t cutBytes;  // taken off the end of a 24000-frame file
    std::int64_t held, promised;
  };
  const Row rows[] = {
      {"whole", SF_FORMAT_PCM_16, 16, 0, 24000, -1},
      {"16-bit, 18000 frames missing", SF_FORMAT_PCM_16, 16, 2 * 18000, 6000, 24000},
      {"16-bit, cut inside a frame", SF_FORMAT_PCM_16, 16, 2 * 18000 - 1, 6000, 24000},
      // Float files carry more chunks ahead of the audio.
      {"float, 1000 frames missing", SF_FORMAT_FLOAT, 0, 4 * 1000, 23000, 24000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path p = dir / "cut.wav";
    writeSamples(p, r.subtype, r.bits, std::vector<double>(24000, r.bits == 0 ? 0.25 : 1000));
    fs::resize_file(p, fs::file_size(p) - r.cutBytes);
    Result<WavReader> reader = WavReader::open(p);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(reader->frames(), r.held);
    EXPECT_EQ(reader->promisedFrames(), r.promised);
    std::vector<std::int16_t> back(24000);
    EXPECT_EQ(reader->read16(back.data(), back.size()), static_cast<std::size_t>(r.held));
    if (r.promised < 0) {
      EXPECT_FALSE(reader->shortfall());
    } else {
      ASSERT_TRUE(reader->shortfall());
      EXPECT_EQ(*reader->shortfall(),
                p.string() + ": cut short: the header promises 24000 frames (1.00 s), the file holds " +
                    std::to_string(r.held) + " (" + (r.held == 6000 ? "0.25" : "0.96") + " s)");
    }
  }

  // A writer that streams leaves the length open (all ones): no promise.
  const fs::path p = dir / "stream.wav";
  writeSamples(p, SF_FORMAT_PCM_16, 16, std::vector<double>(24000, 1000));
  std::string bytes = orv::test::readText(p);
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  bytes.replace(data + 4, 4, "\xFF\xFF\xFF\xFF");
  orv::test::writeText(p, bytes);
  Result<WavReader> reader = WavReader::open(p);
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_EQ(reader->frames(), 24000);
  EXPECT_EQ(reader->promisedFrames(), -1);
}

TEST(WavFile, AWrittenRecordingAppearsWholeOnFinishOnly) {
  TempFolder dir;
  const fs::path p = dir / "out.wav";
  std::vector<std::int16_t> v(2 * 10000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int16_t>(i * 7 - 30000);
  {
    Result<WavWriter> w = WavWriter::create(p, 2, 24000);
    ASSERT_TRUE(w.ok()) << w.message();
    ASSERT_TRUE(w->write16(v.data(), 10000).ok());
  }  // never finished
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  Result<WavWriter> w = WavWriter::create(p, 2, 24000);
  ASSERT_TRUE(w.ok()) << w.message();
  ASSERT_TRUE(w->write16(v.data(), 4000).ok());
  ASSERT_TRUE(w->write16(v.data() + 8000, 6000).ok());
  ASSERT_TRUE(w->finish().ok());

  Result<WavReader> r = WavReader::open(p);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->channels(), 2);
  EXPECT_EQ(r->sampleRate(), 24000);
  std::vector<std::int16_t> back(v.size());
  EXPECT_EQ(r->read16(back.data(), 10000), 10000u);  // more than one internal chunk
  EXPECT_EQ(back, v);
}

TEST(WavFile, ADeviceIsWrittenStraightInto) {
  Result<WavWriter> toNull = WavWriter::create("/dev/null", 2, 24000);
  ASSERT_TRUE(toNull.ok()) << toNull.message();
  const std::vector<std::int16_t> v(2 * 48000, 1000);
  EXPECT_TRUE(toNull->write16(v.data(), 48000).ok());
  EXPECT_TRUE(toNull->finish().ok());

  // A full device fails at the header already.
  Result<WavWriter> toFull = WavWriter::create("/dev/full", 2, 24000);
  Status st = toFull.status();
  if (toFull.ok()) st = toFull->write16(v.data(), 48000);
  if (st.ok()) st = toFull->finish();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find("/dev/full"), std::string::npos) << st.message();
}

// What the header says and what the file holds must agree; where they do
// not, the reader says so instead of quietly handing out less.
TEST(WavFile, ADataChunkThatDisagreesWithTheFileIsReported) {
  TempFolder dir;
  const fs::path p = dir / "in.wav";
  writeSamples(p, SF_FORMAT_PCM_16, 16, std::vector<double>(24000, 1000));
  const std::string whole = orv::test::readText(p);
  const std::size_t data = whole.find("data");
  ASSERT_NE(data, std::string::npos);
  auto withDataSize = [&](std::uint32_t bytes, const std::string& tail) {
    std::string v = whole + tail;
    for (int i = 0; i < 4; ++i) v[data + 4 + i] = static_cast<char>(bytes >> (8 * i));
    orv::test::writeText(p, v);
  };
  struct Row {
    const char* name;
    std::uint32_t dataBytes;
    std::string tail;
    std::int64_t frames;
    const char* note;  // empty: no note
  };
  const std::string list = std::string("LIST\x04\0\0\0INFO", 12);
  const Row rows[] = {
      {"a chunk after the audio", 48000, list, 24000, ""},
      {"a recorder that died before it wrote the length", 0, "", 0,
       ": the data chunk says 0 frames, but 48000 bytes (24000 frames) follow it; they were not read"},
      {"a length short of the audio", 24000, "", 12000,
       ": the data chunk says 12000 frames, but 24000 more bytes (12000 frames) follow it; they were not "
       "read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    withDataSize(r.dataBytes, r.tail);
    Result<WavReader> reader = WavReader::open(p);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<std::int16_t> back(24000);
    EXPECT_EQ(reader->read16(back.data(), back.size()), static_cast<std::size_t>(r.frames));
    if (*r.note == '\0') {
      EXPECT_FALSE(reader->shortfall()) << *reader->shortfall();
    } else {
      ASSERT_TRUE(reader->shortfall());
      EXPECT_EQ(*reader->shortfall(), p.string() + r.note);
    }
  }
}

// A recording that shrinks while it is read (another program truncating
// it) ends early; that is said, with how far it got.
TEST(WavFile, ARecordingThatShrinksWhileItIsReadSaysSo) {
  TempFolder dir;
  const fs::path p = dir / "in.wav";
  writeSamples(p, SF_FORMAT_PCM_16, 16, std::vector<double>(240000, 1000));
  Result<WavReader> reader = WavReader::open(p);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::vector<std::int16_t> back(240000);
  std::size_t got = reader->read16(back.data(), 1000);
  EXPECT_FALSE(reader->shortfall());
  fs::resize_file(p, fs::file_size(p) - 2 * 200000);  // 40000 frames left
  got += reader->read16(back.data() + got, back.size() - got);
  EXPECT_LT(got, 240000u);
  ASSERT_TRUE(reader->shortfall());
  EXPECT_EQ(*reader->shortfall(), p.string() + ": ended after " + std::to_string(got) +
                                      " of the 240000 frames its header announced (10.00 s); it shrank while "
                                      "being read");
}
