#include "app/DeviceChoice.h"

#include <vector>

namespace orv {

DeviceChoice DeviceChoice::read(const IniFile& file) {
  DeviceChoice c;
  c.capture = file.read(kSection, kCaptureKey).value_or("");
  c.playback = file.read(kSection, kPlaybackKey).value_or("");
  return c;
}

void DeviceChoice::write(IniFile& file) const {
  if (isDefault() && !file.hasSection(kSection)) return;
  file.write(kSection, kCaptureKey, capture);
  file.write(kSection, kPlaybackKey, playback);
}

namespace {

// The number of the device called `name`; the default (0) when the name is
// empty or gone, with a line for the note in the second case.
std::int32_t find(const std::vector<AudioDeviceInfo>& list, const std::string& name, const char* side,
                  std::string& note) {
  if (name.empty()) return 0;
  for (const AudioDeviceInfo& d : list) {
    if (d.name == name) return d.number;
  }
  if (!note.empty()) note += "\n";
  note += "The " + std::string(side) + " device \"" + name + "\" is not available; the default " + side +
          " device is used.";
  return 0;
}

}  // namespace

ResolvedDevices resolveDevices(const DeviceChoice& choice, const AudioDeviceList& devices) {
  ResolvedDevices r;
  r.capture = find(devices.capture, choice.capture, "capture", r.note);
  r.playback = find(devices.playback, choice.playback, "playback", r.note);
  return r;
}

}  // namespace orv
