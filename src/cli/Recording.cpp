/*
 * Maps the command line's switch names onto the System's lamps and runs one recording through the
 * block road. checkSwitchNames checks names against the two tables, applySwitches lights what they
 * name and litSwitches reports lamps back in the same names. processRecording feeds
 * RecordingSource blocks into the sample buffer, lets BatchRoad run them, writes each block handed
 * back to RecordingSink and finishes the sink at a length scaled from the frames read.
 */
#include "cli/Recording.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/BatchRoad.h"
#include "cli/RecordingFiles.h"
#include "engine/Pcm16.h"

namespace orv {

namespace {

// "nr2" is the NR switch in the spectral mode.
const std::array<const char*, 7> kRxNames = {"notch", "nb", "nr", "nr2", "agc", "mictest", "cw"};
// litSwitches calls txSwitch on each of these names without a null check, so every name added here
// needs its case in txSwitch.
const std::array<const char*, 5> kTxNames = {"cmpr", "eql", "ng", "clip", "2tone"};

template <class Names>
bool known(const Names& names, const std::string& n) {
  return std::find_if(names.begin(), names.end(), [&](const char* k) { return n == k; }) != names.end();
}

// Clicks only when the lamp's state differs from wantOn, so a lamp already in the wanted state is
// left alone.
void press(Led& led, bool wantOn) {
  if (led.isOn() != wantOn) led.click();
}

// "nr" and "nr2" share the one NR lamp, and the NrMode setting tells them apart. "cw" gets nullptr
// because it is the unlit state of ssbCw, handled by the callers.
Led* rxSwitch(System& s, const std::string& n) {
  if (n == "notch") return &s.rxSwitches().notch;
  if (n == "nb") return &s.rxSwitches().nb;
  if (n == "nr" || n == "nr2") return &s.rxSwitches().nr;
  if (n == "agc") return &s.rxSwitches().agc;
  if (n == "mictest") return &s.rxSwitches().micTest;
  return nullptr;
}

Led* txSwitch(System& s, const std::string& n) {
  if (n == "cmpr") return &s.txSwitches().compressor;
  if (n == "eql") return &s.txSwitches().equaliser;
  if (n == "ng") return &s.txSwitches().gate;
  if (n == "clip") return &s.txSwitches().clip;
  if (n == "2tone") return &s.txSwitches().twoTone;
  return nullptr;
}

bool spectralNr(System& s) { return s.settings()[SettingKey::NrMode].switchOn(); }

}  // namespace

Status checkSwitchNames(const SwitchOptions& o) {
  for (const std::string& n : o.rx) {
    if (!known(kRxNames, n)) {
      return Status::failure("unknown receive switch '" + n + "' (notch, nb, nr, nr2, agc, mictest, cw)");
    }
  }
  for (const std::string& n : o.tx) {
    if (!known(kTxNames, n)) {
      return Status::failure("unknown transmit switch '" + n + "' (cmpr, eql, ng, clip, 2tone)");
    }
  }
  return Status::success();
}

// Accepts "HZ" or "HZ:AMP" with nothing trailing: "700:0.5" gives 700 Hz at 0.5, and "700" keeps
// 0.1. Zero, negative or NaN amplitudes fail, leaving o untouched.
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

// Puts the amplitude on the slider's thousandths, rounded half to even and clamped to the
// generator's range: 0.1 gives 100, and 0.25 gives 250.
std::int32_t testToneAmplitudePosition(double amplitude) {
  return std::clamp(roundHalfEven(amplitude * 1000.0), TestGenerator::kAmplitudeMin,
                    TestGenerator::kAmplitudeMax);
}

// Names come in table order, then the fixed lamps, comma-joined; "none" when nothing is lit.
std::string litSwitches(System& s) {
  std::string names;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!names.empty()) names += ",";
    names += name;
  };
  for (const char* n : kRxNames) {
    const std::string name = n;
    // Only one of "nr" and "nr2" can be listed: whichever matches the current NrMode.
    const bool modeMatches = name == "nr" ? !spectralNr(s) : name == "nr2" ? spectralNr(s) : true;
    if (Led* l = rxSwitch(s, n)) add(l->isOn() && modeMatches, n);
  }
  // applySwitches selects CW by unlighting ssbCw, so an unlit ssbCw reads back as "cw".
  add(!s.rxSwitches().ssbCw.isOn(), "cw");
  for (const char* n : kTxNames) add(txSwitch(s, n)->isOn(), n);
  add(s.sidebandLed.isOn(), "usb-lsb");
  add(s.dspLed.isOn(), "dsp");
  add(s.swapInputLed.isOn(), "swap-in");
  add(s.swapOutputLed.isOn(), "swap-out");
  add(s.testGenerator().lamp.isOn(), "test-tone");
  return names.empty() ? "none" : names;
}

// Apart from "cw", which unlights ssbCw, every option only lights its lamp; lamps already lit stay
// lit.
void applySwitches(System& s, const SwitchOptions& o) {
  for (const std::string& n : o.rx) {
    if (n == "cw") {
      press(s.rxSwitches().ssbCw, false);  // SSB/CW unlit selects the CW band
    } else if (n == "nr2") {
      // "nr2" switches NrMode to spectral before lighting NR; plain "nr" leaves the mode as it is.
      if (!spectralNr(s)) s.settings().toggleSwitch(SettingKey::NrMode);
      press(s.rxSwitches().nr, true);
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
    s.testGenerator().setFrequencyPosition(*o.testToneHz);
    s.testGenerator().setAmplitudePosition(testToneAmplitudePosition(o.testToneAmplitude));
    press(s.testGenerator().lamp, true);
  }
}

Result<ProcessedRecording> processRecording(System& system, const std::filesystem::path& in,
                                            const std::filesystem::path& out,
                                            std::optional<std::int32_t> outputRate,
                                            const std::function<void(double)>& progress, int threads) {
  constexpr std::int32_t kFrames = AudioEngine::kFramesPerBlock;

  Result<RecordingSource> src = RecordingSource::open(in);
  if (!src.ok()) return src.status();
  const std::int32_t rate = outputRate.value_or(src->sampleRate());
  Result<RecordingSink> dst = RecordingSink::create(out, src->channels(), rate);
  if (!dst.ok()) return dst.status();

  SampleBuffer& buffer = system.sampleBuffer();
  BatchRoad road(system, threads);
  // One interleaved two-channel block, used for both the read and the write.
  std::vector<std::int16_t> io(2 * kFrames);
  const std::int64_t total = src->blockRoadFrames();
  std::int64_t done = 0;
  // The frames of each block on the road (a two-thread road hands a block
  // back kMaxLatency blocks later; only the last may be short).
  std::array<std::size_t, BatchRoad::kMaxLatency + 1> onRoad{};
  // entered and left count blocks into and out of the road. With at most kMaxLatency blocks
  // waiting, kMaxLatency + 1 slots used modulo never overwrite a block still on the road.
  std::size_t entered = 0, left = 0;
  // The block the road handed back into the buffer, to the output.
  auto writeBlock = [&]() -> Status {
    const std::size_t frames = onRoad[left++ % onRoad.size()];
    // What playback would get: the low 16 bits of every value.
    for (std::int32_t j = 0; j < 2 * kFrames; ++j) io[j] = low16(buffer[j]);
    if (Status written = dst->write16(io.data(), frames); !written.ok()) return written;
    done += static_cast<std::int64_t>(frames);
    // A total of 0 skips progress rather than dividing by zero.
    if (progress && total > 0) progress(static_cast<double>(done) / static_cast<double>(total));
    return Status::success();
  };
  for (;;) {
    const std::size_t got = src->read16(io.data(), kFrames);
    if (got == 0) break;
    // The last block is padded with silence; the padding is not written.
    std::fill(io.begin() + 2 * static_cast<std::ptrdiff_t>(got), io.end(), 0);
    for (std::int32_t j = 0; j < 2 * kFrames; ++j) buffer[j] = io[j];
    onRoad[entered++ % onRoad.size()] = got;
    // A block is written only when runBlock reports that one came back into the buffer.
    if (road.runBlock()) {
      if (Status written = writeBlock(); !written.ok()) return written;
    }
  }
  // Blocks still on the road after the input ends are handed back one by one.
  while (road.drain()) {
    if (Status written = writeBlock(); !written.ok()) return written;
  }
  // A read error fails the run even though every block read was written.
  if (Status read = src->readStatus(); !read.ok()) return read;
  // Resampled back, the output lasts as long as the input.
  const auto length = static_cast<std::int64_t>(
      std::llround(static_cast<double>(src->framesRead()) * rate / static_cast<double>(src->sampleRate())));
  // For example, 96000 frames read at 48000 Hz with --rate 24000 give llround(96000 * 24000 /
  // 48000) = 48000 frames.
  if (Status finished = dst->finish(length); !finished.ok()) return finished;
  // Exit 0 is right (everything there was processed), silence is not.
  if (const auto cut = src->shortfall()) {
    std::fprintf(stderr, "orvane-cli: %s; processed what was read\n", cut->c_str());
  }
  return ProcessedRecording{dst->framesWritten(), src->channels(), src->sampleRate(), rate};
}

}  // namespace orv
