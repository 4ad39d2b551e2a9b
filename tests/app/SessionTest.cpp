// The session both programs run: start-up from a settings file (the
// starter-file rule, a named file that must exist, the overrides), the save
// at exit with the sections the core does not know, the device choice, the
// host tick that notices the end of streaming, and the termination signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "app/Session.h"
#include "app/TerminationSignals.h"
#include "settings/FactorySettings.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/Wav.h"

using namespace orv;
using namespace orv::test;

namespace {

// SessionOptions takes its fields in this order: the settings file, the starter-file rule, then
// whether a named file must exist. Both flags default to off.
std::unique_ptr<Session> sessionOn(const std::filesystem::path& file, bool starter = false,
                                   bool mustExist = false) {
  return std::make_unique<Session>(SessionOptions{file, starter, mustExist});
}

}  // namespace

TEST(SessionStartUp, StoredSwitchesLightOnlyForOneAndAreWrittenBackAsStored) {
  const TempFolder dir;
  const auto ini = dir / "Settings.ini";
  // L_Rin=1 should light the input-swap lamp and L_Rout=0 leave the output-swap lamp dark. DSP=2
  // is neither 0 nor 1, so the DSP lamp stays dark too.
  std::ofstream(ini) << "[L_R]\nL_Rin=1\nL_Rout=0\nDSP=2\n";
  auto session = sessionOn(ini);
  const StartUpReport report = session->start();
  ASSERT_TRUE(report.read.ok());
  EXPECT_EQ(report.used, ini.string());
  System& s = session->system();
  EXPECT_TRUE(s.swapInputLed.isOn());
  EXPECT_FALSE(s.swapOutputLed.isOn());
  EXPECT_FALSE(s.dspLed.isOn());
  // Nothing changed before the save, so DSP must come back as the stored 2, not as the dark lamp's
  // 0.
  ASSERT_TRUE(session->save().ok());
  const IniFile saved = IniFile::load(ini).valueOr(IniFile{});
  EXPECT_EQ(saved.read("L_R", "L_Rin"), "1");
  EXPECT_EQ(saved.read("L_R", "L_Rout"), "0");
  EXPECT_EQ(saved.read("L_R", "DSP"), "2");
}

TEST(SessionStartUp, WhatTheFileHoldsDecidesTheReport) {
  const TempFolder dir;
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    bool starter, mustExist;
    bool readOk, missing, noKnownSection, starterWritten;
  };
  // Each row lists the options, then the expected report. For example, "missing, named" sets
  // mustExist, so the read fails. "missing, starter rule" first writes the factory text into the
  // file and reads it, so the read succeeds and nothing counts as missing.
  const Case cases[] = {
      {"settings of ours", "[IN_OUT]\nRXin=20\n", false, false, true, false, false, false},
      {"an unrelated file", "[Other]\nx=1\n", false, false, true, false, true, false},
      {"missing, default place", nullptr, false, false, true, true, false, false},
      {"missing, named", nullptr, false, true, false, true, false, false},
      {"missing, starter rule", nullptr, true, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ini = dir / (std::string(c.name) + ".ini");
    if (c.text) std::ofstream(ini) << c.text;
    auto session = sessionOn(ini, c.starter, c.mustExist);
    const StartUpReport r = session->start();
    EXPECT_EQ(r.read.ok(), c.readOk) << r.read.message();
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.noKnownSection, c.noKnownSection);
    EXPECT_EQ(!r.starterNote.empty(), c.starterWritten) << r.starterNote;
    // The report names the file as used only when it was read and held a known section. The
    // unrelated file reads fine but is not counted as used.
    EXPECT_EQ(r.used == ini.string(), c.readOk && !c.missing && !c.noKnownSection);
    if (c.starterWritten) {
      EXPECT_EQ(readText(ini), std::string(factorySettingsText()));
      // The starter file holds exactly the factory text, so its SSBmin loads as position 300.
      EXPECT_EQ(session->system().settings()[SettingKey::SSBmin].position(), 300);
    }
  }
}

TEST(SessionStartUp, AdjustmentsLoadAsIfTheFileHeldThemAndAFailedOneStopsThere) {
  const TempFolder dir;
  const auto ini = dir / "Settings.ini";
  std::ofstream(ini) << "[IN_OUT]\nRXin=0.2\n";
  auto session = sessionOn(ini);
  // The adjustment edits the parsed settings before they load, so RXin=0.07 replaces the file's
  // 0.2 and lands as position 7. The file on disk keeps 0.2.
  session->start([](IniFile& f) {
    f.write("IN_OUT", "RXin", "0.07");
    return Status::success();
  });
  EXPECT_EQ(session->system().settings()[SettingKey::RXin].position(), 7);
  EXPECT_EQ(readText(ini), "[IN_OUT]\nRXin=0.2\n") << "the file is not changed";

  auto refused = sessionOn(ini);
  // A failing adjustment ends the start-up there, and its message becomes the read result.
  const StartUpReport r = refused->start([](IniFile&) { return Status::failure("no such key"); });
  EXPECT_EQ(r.read.message(), "no such key");
}

TEST(SessionExit, WritesEverySectionInOrderThenTheDevicesAndTheFrontEndsOwnAndKeepsForeignLines) {
  const TempFolder dir;
  const auto ini = dir / "Settings.ini";
  // A comment line and a section the core does not know sit at the top. The prefix check below
  // requires them to stay first, unchanged.
  std::ofstream(ini) << "; my radio\n[Mine]\nkeep=yes\n";
  auto session = sessionOn(ini);
  session->start();
  session->system().dspLed.click();
  session->devices() = DeviceChoice{"USB Audio CODEC", ""};
  // The save callback adds the front end's own section. It must land after [Devices], which holds
  // the choice made just above.
  ASSERT_TRUE(session->save([](IniFile& f) { f.write("Places", "Main", "1,2"); }).ok());
  const std::string text = readText(ini);
  EXPECT_EQ(text.rfind("; my radio\n[Mine]\nkeep=yes\n", 0), 0u);
  std::size_t last = 0;
  // find gives each header's first occurrence. Each one must exist and sit strictly after the
  // previous one, which fixes the whole order.
  for (const char* section :
       {"[IN_OUT]", "[FILTERS]", "[NOTCH]", "[NR]", "[NB]", "[2TONE]", "[Compressor]", "[Equaliser]", "[AGC]",
        "[NG]", "[CLIP]", "[DSP]", "[L_R]", "[Devices]", "[Places]"}) {
    const std::size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos) << section;
    EXPECT_GT(at, last) << section;
    last = at;
  }
  // The click lit the dark DSP lamp, so the saved value is 1.
  EXPECT_EQ(IniFile::load(ini).valueOr(IniFile{}).read("L_R", "DSP"), "1");

  auto again = sessionOn(ini);
  again->start();
  // A fresh session on the same file gets back the device choice and the front end's own section.
  EXPECT_EQ(again->devices(), (DeviceChoice{"USB Audio CODEC", ""}));
  EXPECT_EQ(again->startFile().read("Places", "Main"), "1,2");
}

TEST(SessionExit, AFailedSaveIsReportedAndTheOldFileStays) {
  const TempFolder dir;
  // An ordinary file stands where a folder is needed, so Settings.ini cannot be created beneath
  // it. The save must fail with the file's name and leave the blocker intact.
  const auto blocker = dir / "file";
  std::ofstream(blocker) << "x";
  auto session = sessionOn(blocker / "Settings.ini");
  session->start();
  const Status saved = session->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("Settings.ini"), std::string::npos);
  EXPECT_EQ(readText(blocker), "x");
}

TEST(SessionExit, WithoutASettingsFileNothingIsWritten) {
  const TempFolder dir;
  // Default options name no settings file, so the save reports success and creates nothing.
  auto session = std::make_unique<Session>(SessionOptions{});
  session->start();
  EXPECT_TRUE(session->save().ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SessionTick, NoticesThatTheCaptureFileHasPlayedOutAndStopsTheEngine) {
  const TempFolder dir;
  // The capture is 3 × 2048 stereo frames of a constant value, short enough to run out quickly.
  writeWav(dir / "in.wav", 2, 24000, std::vector<std::int16_t>(2 * 3 * 2048, 100));
  auto session = std::make_unique<Session>(SessionOptions{});
  session->start();
  DeviceConfig files;
  files.backend = DeviceBackend::File;
  files.captureFile = (dir / "in.wav").string();
  files.playbackFile = (dir / "out.wav").string();
  // Unpaced file streaming runs as fast as the blocks can be processed.
  files.paced = false;
  session->system().setDeviceConfig(files);
  ASSERT_TRUE(session->startStreaming().status.ok());
  TickReport report;
  // The engine ends on its own; only a tick notices it and reports the end.
  ASSERT_TRUE(waitFor([&] {
    report = session->tick();
    return report.ended;
  }));
  // An empty reason marks a capture that simply played out, as opposed to an error.
  EXPECT_TRUE(report.reason.empty()) << report.reason;
  EXPECT_FALSE(session->system().engine().isStreaming());
  // The end is reported on one tick only; later ticks report nothing.
  EXPECT_FALSE(session->tick().ended) << "reported once";
}

TEST(TerminationSignals, ARequestIsNotedAndWakesTheWatcher) {
  // Report mode notes the signal instead of ending the process.
  installTerminationSignals(OnTermination::Report);
  // Cleared first so that a request left over from earlier in the process cannot pass the checks
  // below.
  clearTerminationRequest();
  ASSERT_GE(terminationFd(), 0);
  ASSERT_FALSE(terminationRequested());
  ::raise(SIGHUP);
  EXPECT_TRUE(terminationRequested());
  EXPECT_EQ(terminationSignal(), SIGHUP);
  char byte = 0;
  // The handler wrote a byte to this descriptor, so one read returns it without blocking.
  EXPECT_EQ(::read(terminationFd(), &byte, 1), 1) << "the watcher's socket is readable";
  clearTerminationRequest();
  EXPECT_FALSE(terminationRequested());
  restoreTerminationSignals();
}

// Two windows on one settings file: the first saves it; the second says so
// at start and keeps its changes to itself, whichever closes first, and the
// file stays readable alongside (as the command line reads it).
TEST(SessionExit, ASecondWindowOnOneFileKeepsItsChangesToItselfAndSaysSo) {
  for (bool firstClosesFirst : {true, false}) {
    SCOPED_TRACE(firstClosesFirst ? "the first window closes first" : "the second window closes first");
    const TempFolder dir;
    const auto ini = dir / "Settings.ini";
    std::ofstream(ini) << "[L_R]\nL_Rin=0\nL_Rout=0\nDSP=0\n";
    SessionOptions window{ini, false, false};
    // With oneSaver, only the first session on a file saves it. Any later one reports at start, in
    // keptToItself, that its changes stay with it.
    window.oneSaver = true;
    auto first = std::make_unique<Session>(window);
    auto second = std::make_unique<Session>(window);
    EXPECT_EQ(first->start().keptToItself, "");
    const StartUpReport report = second->start();
    EXPECT_NE(report.keptToItself.find(ini.string()), std::string::npos) << report.keptToItself;
    first->system().swapInputLed.click();
    second->system().dspLed.click();

    Session& early = firstClosesFirst ? *first : *second;
    Session& late = firstClosesFirst ? *second : *first;
    // Whichever window saves first, the file must still load cleanly between the two saves.
    ASSERT_TRUE(early.save().ok());
    EXPECT_TRUE(IniFile::load(ini).ok());
    ASSERT_TRUE(late.save().ok());
    const IniFile saved = IniFile::load(ini).valueOr(IniFile{});
    EXPECT_EQ(saved.read("L_R", "L_Rin"), "1");  // the first window's change
    EXPECT_EQ(saved.read("L_R", "DSP"), "0");    // not the second's

    // Once the first has ended, the next window saves again.
    first.reset();
    // Both sessions must be gone before a new window on the file becomes the saver again.
    second.reset();
    auto next = std::make_unique<Session>(window);
    EXPECT_EQ(next->start().keptToItself, "");
  }
}
