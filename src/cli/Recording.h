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
#include "base/Status.h"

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
Status checkSwitchNames(const SwitchOptions& options);
// Parses "HZ" or "HZ:AMPL" of --test-tone; nothing when malformed.
bool parseTestTone(const std::string& text, SwitchOptions& options);
// The test generator's amplitude slider position nearest to `amplitude`
// (the slider moves in steps of 0.001, from 0.001 to 1).
std::int32_t testToneAmplitudePosition(double amplitude);

// Switches on what the options name, each by pressing its button only when
// it is not already in the wanted state ("cw" unlights SSB/CW). Call after
// start-up.
void applySwitches(System& system, const SwitchOptions& options);

// The switches lit now, by their option names ("notch,nr,cw"), or "none".
std::string litSwitches(System& system);

// What `process` made of a recording.
struct ProcessedRecording {
  std::int64_t frames = 0;  // written
  int channels = 2;
  int inputRate = 24000, outputRate = 24000;
};

// Every 2048-frame block of `in` through the block road, without device
// latency. `in` is any sample format (read on the 16-bit scale), one or two
// channels at any rate: see RecordingFiles.h for how it reaches the road.
// `out` is a 16-bit WAV with as many channels, at `outputRate` (the input's
// when none), as long as the input, complete or not at all. `progress`
// (optional) is called with the fraction done after each block. `threads`
// (1 or 2) runs the notch/noise-reduction pair beside the rest of the road
// (BatchRoad); the output is the same. Failures come back as one line naming the file and
// the reason.
Result<ProcessedRecording> processRecording(System& system, const std::filesystem::path& in,
                                            const std::filesystem::path& out,
                                            std::optional<std::int32_t> outputRate = std::nullopt,
                                            const std::function<void(double)>& progress = {},
                                            int threads = 1);

}  // namespace orv
