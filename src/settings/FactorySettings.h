#pragma once
// The starter "Settings.ini" the program ships with: values that work for a
// typical SSB station (unity gains, SSB 300-2700 Hz, CW 400-900 Hz, transmit
// 100-3000 Hz, a notch, noise reduction, compressor and gate that leave
// speech audible). Without it a first start would run on the missing-file
// values, which put every gain at 0.05 and the receive band at 50-100 Hz: a
// silent receiver.
//
// The text is packaging/Settings.ini, compiled in at build time, so the file
// in the source tree is the only copy.

#include <filesystem>
#include <string_view>

#include "base/Status.h"

namespace orv {

std::string_view factorySettingsText();

// Writes the starter file to `file` (atomically) when nothing is there yet:
// true when it was written, false when something already was (a file, a
// link, even a broken one, is never touched). A failure names the file and
// the reason; nothing is left behind then.
Result<bool> installFactorySettings(const std::filesystem::path& file);

}  // namespace orv
