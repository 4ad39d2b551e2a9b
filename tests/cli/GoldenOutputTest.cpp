// orvane-cli process keeps every output bit for bit: generated recordings in
// three sample formats, processed with a range of settings and switches, on
// one thread and on two, must give the SHA-256 sums recorded from the
// program before the current round of restructuring and optimisation. A
// changed sum means the arithmetic changed somewhere on the block road.
//
// ORVANE_GOLDEN_CLI=/path/to/orvane-cli runs the same cases against another
// build of the program (the sums it prints on a mismatch are what that
// build gives).

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/Wav.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 24000;
constexpr double kPi = std::numbers::pi;

// A small generator whose sequence is fixed by its own code, not by a
// library's distribution algorithm.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : s_(seed) {}
  // Uniform in [-1, 1).
  double next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
  }
  // Roughly normal with unit deviation (sum of three uniforms).
  double gauss() { return (next() + next() + next()); }

 private:
  std::uint64_t s_;
};

// A voice-like sound: a gliding pitch with harmonics shaped by three
// formants, in syllables.
double voice(double t, double& phase, double baseHz) {
  const double f0 = baseHz + 0.2 * baseHz * std::sin(2 * kPi * 0.7 * t);
  phase += 2 * kPi * f0 / kRate;
  const double formants[3] = {650 + 150 * std::sin(2 * kPi * 1.3 * t),
                              1200 + 300 * std::sin(2 * kPi * 0.9 * t), 2500};
  double sum = 0;
  for (int k = 1; k * f0 < 4000; ++k) {
    double gain = 0;
    for (double fm : formants) {
      const double d = (k * f0 - fm) / 120.0;
      gain += 1.0 / (1.0 + d * d);
    }
    sum += gain * std::sin(k * phase) / k;
  }
  const double syllable = std::max(0.0, std::sin(2 * kPi * 3.1 * t));
  return 0.35 * sum * syllable * syllable;
}

// A Morse-keyed tone at 20 words per minute (60 ms dots) with 5 ms ramps.
double keyedTone(double t, double hz) {
  static const char* kPattern =
      "1110101000101110100011101110111000000";  // dah dit dit, dit dah dit, dah dah dah
  const double dot = 0.060;
  const int n = static_cast<int>(std::char_traits<char>::length(kPattern));
  const double cycle = dot * n;
  const double within = std::fmod(t, cycle);
  const int slot = static_cast<int>(within / dot);
  if (kPattern[slot] != '1') return 0.0;
  const double inSlot = within - slot * dot;
  double envelope = 1.0;
  const bool startsKey = slot == 0 || kPattern[slot - 1] != '1';
  const bool endsKey = slot + 1 >= n || kPattern[slot + 1] != '1';
  if (startsKey && inSlot < 0.005) envelope = 0.5 - 0.5 * std::cos(kPi * inSlot / 0.005);
  if (endsKey && dot - inSlot < 0.005) envelope = 0.5 - 0.5 * std::cos(kPi * (dot - inSlot) / 0.005);
  return envelope * std::sin(2 * kPi * hz * t);
}

// Left (receiver): noise, a steady carrier, a keyed CW tone, a voice and
// clicks. Right (microphone): a voice with a little noise and hum. Values on
// the -1..1 scale; a few exceed it.
std::vector<double> scene(std::uint64_t seed, std::size_t frames) {
  SplitMix rng(seed);
  std::vector<double> v(2 * frames);
  double rxPhase = 0, txPhase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double left = 0.02 * rng.gauss() + 0.2 * std::sin(2 * kPi * 1500 * t) + 0.15 * keyedTone(t, 700) +
                  voice(t, rxPhase, 110);
    if (i % 6000 == 3000) left += 0.9;  // a click four times a second
    const double right = voice(t, txPhase, 180) + 0.003 * rng.gauss() + 0.01 * std::sin(2 * kPi * 50 * t);
    v[2 * i] = left;
    v[2 * i + 1] = right;
  }
  // Over full scale, as a float recording may be.
  v[2 * 5000] = 1.25;
  v[2 * 5001 + 1] = -1.3;
  return v;
}

struct Recording {
  const char* name;
  int format;  // libsndfile subtype
  std::uint64_t seed;
  std::size_t frames;
};

// Float keeps the values as they are; the PCM formats get them quantised on
// their own grid by libsndfile (limited at full scale).
void writeRecording(const fs::path& p, const Recording& r) {
  const std::vector<double> v = scene(r.seed, r.frames);
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = kRate;
  info.format = SF_FORMAT_WAV | r.format;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);  // it holds a time stamp
  ASSERT_EQ(sf_writef_double(f, v.data(), static_cast<sf_count_t>(r.frames)),
            static_cast<sf_count_t>(r.frames));
  sf_close(f);
}

std::string sha256(const fs::path& p) {
  const std::string command = "sha256sum '" + p.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return got ? std::string(line, 64) : "sha256sum failed";
}

std::string program() {
  if (const char* other = std::getenv("ORVANE_GOLDEN_CLI")) return other;
  return std::string(ORVANE_BINARY_DIR) + "/src/orvane-cli";
}

// The same sums on one thread and with the two chains on two threads. A
// program given in ORVANE_GOLDEN_CLI may predate --threads: it runs as it is.
std::vector<const char*> threadChoices() {
  if (std::getenv("ORVANE_GOLDEN_CLI")) return {""};
  return {" --threads 1", " --threads 2"};
}

// Every value a station would set, within range; the "max" variant puts
// notch and noise reduction at their highest order and delay.
std::string settingsText(bool maxOrders, bool phaseLimiter) {
  const char* order = maxOrders ? "50" : "12";
  const char* delay = maxOrders ? "20" : "3";
  return std::string("[IN_OUT]\nRXin=0.8\nRXout=1\nTXin=0.9\nTXout=1\n") +
         "[FILTERS]\nCWmin=400\nCWmax=900\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\n" +
         "[NOTCH]\nOrder=" + order + "\nMu=0.4\nDelay=" + delay + "\n" + "[NR]\nOrder=" + order +
         "\nMu=0.2\nDelay=" + delay + "\n" + "[NB]\nNBLevel=20\n" +
         "[2TONE]\nTone1=700\nTone2=1900\nAmpl=0.05\n" +
         "[Compressor]\nTresh=40\nSlope=60\nAttach=20\nRelease=400\nGain=15\n" +
         "[Equaliser]\nk1=-3\nk2=2\nk3=0\nk4=4\nk5=-2\nk6=6\n" + "[AGC]\nAGCTime=10\nAGCLevel=16000\n" +
         "[NG]\nNGLevel=15\n" + "[CLIP]\nCLLevel=400\nCLGain=3\nPhLimON=" + (phaseLimiter ? "1" : "0") +
         "\nPhLim=500\nPhLimGain=2\n" + "[DSP]\nRXLevel=100\nTXLevel=100\n" +
         "[L_R]\nL_Rin=0\nL_Rout=0\nDSP=0\n";
}

struct Case {
  const char* name;
  const char* settings;  // "plain", "max", "phase"
  const char* options;
  bool allFormats;  // also run on the 24-bit and 8-bit recordings
};

const Case kCases[] = {
    {"every switch dark", "plain", "", true},
    {"every switch lit, maximum orders and delays", "max",
     "--rx notch,nb,nr,agc,mictest --tx cmpr,eql,ng,clip,2tone --usb-lsb --dsp --swap-in --swap-out", true},
    {"whole receive chain, maximum orders and delays", "max", "--rx notch,nb,nr,agc", true},
    {"CW band with gain control", "plain", "--rx cw,agc", false},
    {"test tone", "plain", "--test-tone 1234:0.3 --rx nr", false},
    {"swap at the input, sideband inversion", "plain", "--swap-in --usb-lsb", false},
    {"swap at the output, DSP levels", "plain", "--swap-out --dsp --rx notch", false},
    {"two-tone", "plain", "--tx 2tone,clip", false},
    {"seven-band limiter", "plain", "--tx clip,cmpr,eql,ng", false},
    {"phase limiter", "phase", "--tx clip,cmpr,eql,ng", false},
};

const Recording kRecordings[] = {
    {"float32", SF_FORMAT_FLOAT, 11, 3 * kRate + 777},
    {"pcm24", SF_FORMAT_PCM_24, 12, 3 * kRate + 2048},
    {"pcm8", SF_FORMAT_PCM_U8, 13, 2 * kRate + 5},
};

// Sums of the generated recordings: a mismatch here means the inputs, not
// the program, changed.
const std::map<std::string, std::string> kInputSums = {
    {"float32", "2400f4935ab1f25740414617d3e58c0dc04d713622bcda63b26d4d49cc19be90"},
    {"pcm24", "25d6ed0b12d3ff65a4f03c0b9de1387345458363c23396f815c0e8e623d53422"},
    {"pcm8", "0b008fb30a3fb40a38ec3675f089e4a389aec8aa81d1f26adf5ffd55cbbafccf"},
};

// Recording name + case name -> sum of the processed output.
const std::map<std::string, std::string> kOutputSums = {
    {"float32: every switch dark", "e7cfed7cd3b3e452b8db47ab0800eb787cc9550456e72859635ec6a7b9a12b4d"},
    {"float32: every switch lit, maximum orders and delays",
     "3aabf4d04fbabe022e7bc36eebf693cf2cabf7657e80e3b66d1efc449c18cb67"},
    {"float32: whole receive chain, maximum orders and delays",
     "3d166f9c1e7df16edd37547d1302ad49a05f51b55a38799a0c81b1f79c5f66ba"},
    {"float32: CW band with gain control",
     "f1bc89ef6d088202460f11960c64f4f165ca87b657b92a315579eb4ef0d1548a"},
    {"float32: test tone", "16c8b453d3ea1b45ea1536a70bc47a293f2521609dbf2cf206aecbe8de4ea2b3"},
    {"float32: swap at the input, sideband inversion",
     "5f065160cb58fc935dcf7d6afd3fa0193332912e91715fd55ce827fe1415d2c6"},
    {"float32: swap at the output, DSP levels",
     "b71ba93d5b639bcffad08d7b357dce322975929348465a905abc90ce975ac1c5"},
    {"float32: two-tone", "c31d09c74a8954fb79d2b4909e311fefd5c12264203686636e037e204fb98ff8"},
    {"float32: seven-band limiter", "4761b874ffd166680214779781e9b4dacccbacb772de86553cf77ca97fcd4bcc"},
    {"float32: phase limiter", "ac07fdb6373c53d62c9c3de71e96433c62a1535e9de3febeced19e8c92890471"},
    {"pcm24: every switch dark", "daf004122d646b66f6c2081569d4c9038d46a6ebde028245264792dd6895c735"},
    {"pcm24: every switch lit, maximum orders and delays",
     "9003d666fb02a40d2b383b3867a01433fe2465f3df438b735e0d979fc0390ce9"},
    {"pcm24: whole receive chain, maximum orders and delays",
     "b1f20fea538e4bc07c93755f9c7a93bd5e4b5f54755349a3e3f8705b542d2376"},
    {"pcm8: every switch dark", "5e45affc3203ecf0180a6b3b8655e920e563b017c23b02f53c01787916ccbe1c"},
    {"pcm8: every switch lit, maximum orders and delays",
     "422110f8bfeaa9cd3fdd003da33ffec15b33999a83032e2670a9dc205ecbd30c"},
    {"pcm8: whole receive chain, maximum orders and delays",
     "54b70fdf73a4cf94f7d212fc9fb99b4e04f639c71f6dadec8153099fa706e7e6"},
};

}  // namespace

TEST(GoldenOutput, ProcessedRecordingsAreBitForBitUnchanged) {
  const orv::test::TempFolder folder;
  const fs::path& dir = folder.path();
  const std::map<std::string, std::string> settings = {{"plain", settingsText(false, false)},
                                                       {"max", settingsText(true, false)},
                                                       {"phase", settingsText(false, true)}};
  for (const auto& [name, text] : settings) std::ofstream(dir / (name + ".ini"), std::ios::binary) << text;

  for (const Recording& r : kRecordings) {
    const fs::path in = dir / (std::string(r.name) + ".wav");
    writeRecording(in, r);
    EXPECT_EQ(sha256(in), kInputSums.at(r.name)) << "generated recording " << r.name;
    int index = 0;
    for (const Case& c : kCases) {
      ++index;
      if (!c.allFormats && r.format != SF_FORMAT_FLOAT) continue;
      const std::string key = std::string(r.name) + ": " + c.name;
      const auto expected = kOutputSums.find(key);
      for (const char* threads : threadChoices()) {
        const fs::path out = dir / (std::string(r.name) + "-" + std::to_string(index) + ".wav");
        const std::string command = program() + " process '" + in.string() + "' '" + out.string() +
                                    "' --settings '" + (dir / (std::string(c.settings) + ".ini")).string() +
                                    "' " + c.options + threads + " 2>'" + (dir / "stderr.txt").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string got = sha256(out);
        EXPECT_TRUE(expected != kOutputSums.end() && expected->second == got)
            << threads << ": {\"" << key << "\", \"" << got << "\"},";
        fs::remove(out);
      }
    }
  }
}

// The file capture device reads a recording exactly as process does, in
// every sample format: a fast run is the processed recording behind the
// three blocks the two queued playback buffers and the loop's own block hold.
TEST(GoldenOutput, AFastRunFromACaptureFileIsProcessBehindThreeBlocksInEveryFormat) {
  const orv::test::TempFolder folder;
  const fs::path& dir = folder.path();
  std::ofstream(dir / "s.ini", std::ios::binary) << settingsText(false, false);
  const std::string common = " --settings '" + (dir / "s.ini").string() + "' --rx notch,nr,agc --tx cmpr,eql";
  for (const Recording& r : kRecordings) {
    SCOPED_TRACE(r.name);
    const fs::path in = dir / (std::string(r.name) + ".wav");
    writeRecording(in, r);
    const std::string run = program() + " run --fast --capture-file '" + in.string() + "' --playback-file '" +
                            (dir / "played.wav").string() + "'" + common + " 2>/dev/null";
    const std::string process = program() + " process '" + in.string() + "' '" +
                                (dir / "processed.wav").string() + "'" + common + " 2>/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    ASSERT_EQ(std::system(process.c_str()), 0) << process;
    const std::vector<short> played = orv::test::readWav(dir / "played.wav");
    const std::vector<short> processed = orv::test::readWav(dir / "processed.wav");
    const std::size_t delay = 2 * 3 * 2048;
    ASSERT_EQ(processed.size(), 2 * r.frames);
    ASSERT_GE(played.size(), delay + processed.size());
    EXPECT_TRUE(std::equal(processed.begin(), processed.end(), played.begin() + delay));
    // Not silence: the recording's voice and carrier come through.
    EXPECT_GT(*std::max_element(processed.begin(), processed.end()), 3000);
  }
}

// Paced like a sound card, a run over a capture file still ends only once
// the file's last block has been played: the same recording as a fast run,
// frame for frame, the last blocks included.
TEST(GoldenOutput, APacedRunFromACaptureFileEndsWithTheSameFramesAsAFastRun) {
  const orv::test::TempFolder folder;
  const fs::path& dir = folder.path();
  std::ofstream(dir / "s.ini", std::ios::binary) << settingsText(false, false);
  const Recording& r = kRecordings[0];
  const fs::path in = dir / "in.wav";
  writeRecording(in, r);
  auto run = [&](const char* mode, const char* out) {
    return program() + " run " + mode + " --capture-file '" + in.string() + "' --playback-file '" +
           (dir / out).string() + "' --settings '" + (dir / "s.ini").string() +
           "' --rx notch,nr,agc --tx cmpr,eql 2>/dev/null";
  };
  ASSERT_EQ(std::system(run("--fast", "fast.wav").c_str()), 0);
  const std::vector<short> fast = orv::test::readWav(dir / "fast.wav");
  // Three blocks of latency, then every block of the recording, the last
  // one padded.
  const std::size_t blocks = 3 + (r.frames + 2047) / 2048;
  ASSERT_EQ(fast.size(), 2 * 2048 * blocks);
  // A machine too busy to keep the pace drops or repeats blocks as a late
  // sound card would; such a run says nothing about the end, so a few are
  // allowed before one must come out whole.
  std::vector<short> paced;
  for (int attempt = 0; attempt < 4 && paced != fast; ++attempt) {
    ASSERT_EQ(std::system(run("", "paced.wav").c_str()), 0);
    paced = orv::test::readWav(dir / "paced.wav");
  }
  EXPECT_EQ(paced.size(), fast.size());
  EXPECT_TRUE(paced == fast);
}
