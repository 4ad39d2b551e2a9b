/*
 * Checks how stored capture and playback device names map onto numbered devices, and how that
 * choice is kept in a settings-file section. resolveDevices matches each name against the device
 * list. An empty name gives 0 with no note, and a name that is not listed falls back to 0 with a
 * note naming it. write and read round-trip the choice. The section is added only by a non-default
 * choice.
 */
#include <gtest/gtest.h>

#include "app/DeviceChoice.h"

using namespace orv;
using orv::DeviceChoice;

namespace {

// Two capture and two playback devices, numbered 0 and 1.
AudioDeviceList twoOfEach() {
  AudioDeviceList l;
  l.capture = {{0, "Default In", "ALSA", true}, {1, "USB Mic", "ALSA", false}};
  l.playback = {{0, "Default Out", "ALSA", true}, {1, "USB Phones", "ALSA", false}};
  return l;
}

}  // namespace

TEST(DeviceChoice, NamesResolveToTheirNumbersAndMissingOnesToTheDefaultWithANote) {
  struct Case {
    DeviceChoice choice;
    std::int32_t capture, playback;
    const char* noteMentions;  // nullptr: no note
  };
  // A missing capture name falls back to 0, and its note quotes the name. A missing playback
  // name's note also says "playback device".
  const Case cases[] = {
      {{"", ""}, 0, 0, nullptr},
      {{"USB Mic", "USB Phones"}, 1, 1, nullptr},
      {{"Default In", "USB Phones"}, 0, 1, nullptr},
      {{"Gone", "USB Phones"}, 0, 1, "\"Gone\""},
      {{"USB Mic", "Gone Too"}, 1, 0, "playback device \"Gone Too\""},
  };
  for (const Case& c : cases) {
    const ResolvedDevices r = resolveDevices(c.choice, twoOfEach());
    EXPECT_EQ(r.capture, c.capture) << c.choice.capture;
    EXPECT_EQ(r.playback, c.playback) << c.choice.playback;
    if (c.noteMentions) {
      EXPECT_NE(r.note.find(c.noteMentions), std::string::npos) << r.note;
    } else {
      EXPECT_EQ(r.note, "");
    }
  }
  // No devices at all: every stored name is gone.
  EXPECT_FALSE(resolveDevices({"USB Mic", ""}, AudioDeviceList{}).note.empty());
}

TEST(DeviceChoice, SectionIsWrittenOnlyOnceAChoiceWasMadeAndReadsBack) {
  IniFile file = IniFile::parse("[L_R]\nDSP=1\n");
  // Writing the default into a file without the section adds nothing. The L_R section survives
  // every write, as the last check shows.
  DeviceChoice{}.write(file);
  EXPECT_FALSE(file.hasSection(DeviceChoice::kSection));
  const DeviceChoice picked{"USB Mic", ""};
  picked.write(file);
  EXPECT_EQ(DeviceChoice::read(IniFile::parse(file.text())), picked);
  // Back to the defaults: the section stays, emptied.
  DeviceChoice{}.write(file);
  EXPECT_TRUE(DeviceChoice::read(IniFile::parse(file.text())).isDefault());
  EXPECT_EQ(file.readInteger("L_R", "DSP"), 1);
}
