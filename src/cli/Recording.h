#pragma once
// Running recordings through the headless system: the switch options the
// command line offers (pressed as a user would press the buttons), and the
// offline block road from one WAV file into another.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/System.h"

namespace orv {

// What the command line switches on after start-up.
struct SwitchOptions {
  std::vector<std::string> rx;  // notch, nb, nr, agc, mictest, cw
  std::vector<std::string> tx;  // cmpr, eql, ng, clip, 2tone
  bool usbLsb = false;
  bool dsp = false;
  bool swapIn = false;
  bool swapOut = false;
  std::optional<std::int32_t> testToneHz;
  double testToneAmplitude = 0.1;
};

// Checks the names in the lists; the first unknown one comes back.
std::optional<std::string> checkSwitchNames(const SwitchOptions& options);
// Parses "HZ" or "HZ:AMPL" of --test-tone; nothing when malformed.
bool parseTestTone(const std::string& text, SwitchOptions& options);

// Switches on what the options name, each by pressing its button only when
// it is not already in the wanted state ("cw" unlights SSB/CW). Call after
// start-up.
void applySwitches(System& system, const SwitchOptions& options);

struct RecordingResult {
  std::optional<std::string> error;  // one line naming the file and the reason
  std::int64_t frames = 0;
};

// Every 2048-frame block of `in` (16-bit-compatible stereo at 24000 Hz)
// through the block road, without device latency; `out` gets exactly as many
// frames, 16-bit stereo WAV at 24000 Hz, written under a temporary name and
// renamed, so a failure leaves no output file. `progress` (optional) is
// called with the fraction done after each block.
RecordingResult processRecording(System& system, const std::filesystem::path& in,
                                 const std::filesystem::path& out,
                                 const std::function<void(double)>& progress = {});

}  // namespace orv
