#include "cli/Recording.h"

#include "engine/Pcm16.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <unistd.h>

namespace orv {

namespace {

const std::array<const char*, 6> kRxNames = {"notch", "nb", "nr", "agc", "mictest", "cw"};
const std::array<const char*, 5> kTxNames = {"cmpr", "eql", "ng", "clip", "2tone"};

template <class Names>
bool known(const Names& names, const std::string& n) {
  return std::find_if(names.begin(), names.end(), [&](const char* k) { return n == k; }) != names.end();
}

void press(Led& led, bool wantOn) {
  if (led.isOn() != wantOn) led.click();
}

Led* rxSwitch(System& s, const std::string& n) {
  if (n == "notch") return &s.rx.notchLed;
  if (n == "nb") return &s.rx.nbLed;
  if (n == "nr") return &s.rx.nrLed;
  if (n == "agc") return &s.rx.agcLed;
  if (n == "mictest") return &s.rx.micTestLed;
  return nullptr;
}

Led* txSwitch(System& s, const std::string& n) {
  if (n == "cmpr") return &s.tx.compressorLed;
  if (n == "eql") return &s.tx.equaliserLed;
  if (n == "ng") return &s.tx.gateLed;
  if (n == "clip") return &s.tx.clipLed;
  if (n == "2tone") return &s.tx.twoToneLed;
  return nullptr;
}

struct SndFile {
  SNDFILE* f = nullptr;
  ~SndFile() {
    if (f) sf_close(f);
  }
};

std::string quoted(const std::filesystem::path& p) { return p.string(); }

}  // namespace

std::optional<std::string> checkSwitchNames(const SwitchOptions& o) {
  for (const std::string& n : o.rx) {
    if (!known(kRxNames, n)) return "unknown receive switch '" + n + "' (notch, nb, nr, agc, mictest, cw)";
  }
  for (const std::string& n : o.tx) {
    if (!known(kTxNames, n)) return "unknown transmit switch '" + n + "' (cmpr, eql, ng, clip, 2tone)";
  }
  return std::nullopt;
}

bool parseTestTone(const std::string& text, SwitchOptions& o) {
  const std::size_t colon = text.find(':');
  const std::string hz = text.substr(0, colon);
  std::int32_t f = 0;
  auto [p, ec] = std::from_chars(hz.data(), hz.data() + hz.size(), f);
  // The test generator's frequency slider runs from 50 to 5000 Hz.
  if (ec != std::errc() || p != hz.data() + hz.size() || f < 50 || f > 5000) return false;
  double a = 0.1;
  if (colon != std::string::npos) {
    const std::string amp = text.substr(colon + 1);
    auto [q, ec2] = std::from_chars(amp.data(), amp.data() + amp.size(), a);
    if (ec2 != std::errc() || q != amp.data() + amp.size() || !(a > 0.0) || a > 1.0) return false;
  }
  o.testToneHz = f;
  o.testToneAmplitude = a;
  return true;
}

void applySwitches(System& s, const SwitchOptions& o) {
  for (const std::string& n : o.rx) {
    if (n == "cw") {
      press(s.rx.ssbCwLed, false);  // SSB/CW unlit selects the CW band
    } else if (Led* l = rxSwitch(s, n)) {
      press(*l, true);
    }
  }
  for (const std::string& n : o.tx) {
    if (Led* l = txSwitch(s, n)) press(*l, true);
  }
  if (o.usbLsb) press(s.sidebandLed, true);
  if (o.dsp) press(s.dspLed, true);
  if (o.swapIn) press(s.swapInputLed, true);
  if (o.swapOut) press(s.swapOutputLed, true);
  if (o.testToneHz) {
    s.testGenerator.setFrequencyPosition(*o.testToneHz);
    s.testGenerator.setAmplitudePosition(roundHalfEven(o.testToneAmplitude * 1000.0));
    press(s.testGenerator.lamp, true);
  }
}

RecordingResult processRecording(System& system, const std::filesystem::path& in,
                                 const std::filesystem::path& out, const std::function<void(double)>& progress) {
  RecordingResult result;
  constexpr std::int32_t kFrames = AudioEngine::kFramesPerBlock;

  SF_INFO inInfo{};
  SndFile src;
  src.f = sf_open(in.c_str(), SFM_READ, &inInfo);
  if (!src.f) {
    std::error_code ec;
    if (!std::filesystem::exists(in, ec)) {
      result.error = quoted(in) + ": no such file";
    } else {
      result.error = quoted(in) + ": not a readable audio file (" + sf_strerror(nullptr) + ")";
    }
    return result;
  }
  if (inInfo.channels != 2 || inInfo.samplerate != AudioEngine::kSampleRate) {
    result.error = quoted(in) + ": expected 2 channels at 24000 Hz, got " + std::to_string(inInfo.channels) +
                   (inInfo.channels == 1 ? " channel" : " channels") + " at " +
                   std::to_string(inInfo.samplerate) + " Hz";
    return result;
  }

  // The output goes to a temporary name in the same folder first.
  const std::filesystem::path part =
      out.parent_path() / (out.filename().string() + ".part-" + std::to_string(::getpid()));
  SF_INFO outInfo{};
  outInfo.samplerate = AudioEngine::kSampleRate;
  outInfo.channels = 2;
  outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndFile dst;
  dst.f = sf_open(part.c_str(), SFM_WRITE, &outInfo);
  if (!dst.f) {
    result.error = quoted(out) + ": cannot be written (" + sf_strerror(nullptr) + ")";
    return result;
  }

  auto fail = [&](std::string why) {
    sf_close(dst.f);
    dst.f = nullptr;
    std::error_code ec;
    std::filesystem::remove(part, ec);
    result.error = std::move(why);
    return result;
  };

  SampleBuffer& buffer = system.sampleBuffer();
  // Any sample format libsndfile reads comes in as reals on the -1..1
  // scale (16-bit PCM exactly as s/32768) and goes to the 16-bit scale the
  // sound card would deliver: rounded, limited to -32768..32767. Reading
  // float files straight as integers would not scale them at all.
  std::vector<double> in16(2 * kFrames);
  std::vector<short> io(2 * kFrames);
  const sf_count_t total = inInfo.frames;
  sf_count_t done = 0;
  for (;;) {
    const sf_count_t got = sf_readf_double(src.f, in16.data(), kFrames);
    if (got <= 0) break;
    // The last block is padded with silence; the padding is cut again below.
    std::fill(in16.begin() + 2 * got, in16.end(), 0.0);
    for (std::int32_t j = 0; j < 2 * kFrames; ++j) {
      buffer[j] = std::clamp(roundHalfEven(in16[j] * 32768.0), -32768, 32767);
    }
    system.runBlock();
    // What playback would get: the low 16 bits of every value.
    for (std::int32_t j = 0; j < 2 * kFrames; ++j) io[j] = low16(buffer[j]);
    if (sf_writef_short(dst.f, io.data(), got) != got) {
      return fail(quoted(out) + ": write failed (" + sf_strerror(dst.f) + ")");
    }
    done += got;
    if (progress && total > 0) progress(static_cast<double>(done) / static_cast<double>(total));
  }
  if (sf_error(src.f) != SF_ERR_NO_ERROR) {
    return fail(quoted(in) + ": read failed (" + sf_strerror(src.f) + ")");
  }
  sf_write_sync(dst.f);
  if (sf_close(dst.f) != 0) {
    dst.f = nullptr;
    return fail(quoted(out) + ": write failed");
  }
  dst.f = nullptr;
  std::error_code ec;
  std::filesystem::rename(part, out, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    result.error = quoted(out) + ": cannot be written (" + ec.message() + ")";
    return result;
  }
  result.frames = done;
  return result;
}

}  // namespace orv
