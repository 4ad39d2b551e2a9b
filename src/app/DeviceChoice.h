#pragma once
// The sound devices the user picked in the DEVICES dialog. They are kept by
// name in a section of their own in the settings file, because device
// numbers change when devices come and go; START looks the names up in the
// current device list.

#include <cstdint>
#include <string>

#include "engine/PortAudioWave.h"
#include "settings/IniFile.h"

namespace orv {

struct DeviceChoice {
  static constexpr const char* kSection = "Devices";
  static constexpr const char* kCaptureKey = "Capture";
  static constexpr const char* kPlaybackKey = "Playback";

  std::string capture;   // empty: the system default
  std::string playback;  // empty: the system default

  bool isDefault() const { return capture.empty() && playback.empty(); }
  bool operator==(const DeviceChoice&) const = default;

  static DeviceChoice read(const IniFile& file);
  // Writes the section; a file that never had one gets none while both
  // devices are the defaults.
  void write(IniFile& file) const;
};

// The device numbers START opens for a choice, and what it has to tell the
// user when a chosen device is gone (then the default is used).
struct ResolvedDevices {
  std::int32_t capture = 0;
  std::int32_t playback = 0;
  std::string note;  // empty when every chosen device was found
};

ResolvedDevices resolveDevices(const DeviceChoice& choice, const AudioDeviceList& devices);

}  // namespace orv
