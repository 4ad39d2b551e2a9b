// orvane-cli devices: the numbered capture and playback devices.

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/Commands.h"
#include "cli/SwitchOptions.h"
#include "engine/AudioEngine.h"

namespace orv::cli {

namespace {

// Prints one indented line per device: its number, name and host API in brackets, marked
// "(default)" when it is the system default. An empty list gets a single note line instead, so
// each heading is followed by something.
void printList(const char* title, const std::vector<AudioDeviceInfo>& list) {
  std::cout << title << ":\n";
  if (list.empty()) std::cout << "  (none: the virtual device is used)\n";
  for (const AudioDeviceInfo& d : list) {
    std::cout << "  " << d.number << "  " << d.name << " [" << d.hostApi << "]"
              << (d.systemDefault ? " (default)" : "") << '\n';
  }
}

}  // namespace

void addDevicesCommand(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("devices", "list the capture and playback devices");
  cmd->callback([]() {
    const AudioDeviceList list = AudioEngine::listDevices();
    // When the listing reports an error, its text goes to fail with an "audio devices: " prefix,
    // before either list is printed.
    if (!list.error.empty()) fail("audio devices: " + list.error);
    printList("capture devices", list.capture);
    printList("playback devices", list.playback);
  });
}

}  // namespace orv::cli
