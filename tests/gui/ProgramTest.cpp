// Start-up, exit and saving of the window program, with a real settings
// file in a temporary folder.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/System.h"
#include "gui/LedWidget.h"
#include "gui/MainWindow.h"
#include "gui/Program.h"
#include "settings/FactorySettings.h"
#include "support/TempFolder.h"

using namespace orv;

namespace {

using test::readText;
using test::writeText;

// Reads the state of the window's LedWidget found by object name, not the model's switch.
bool ledOn(gui::Program& program, const char* name) {
  return program.window().findChild<gui::LedWidget*>(QString::fromLatin1(name))->isOn();
}

// Runs `act` on the next modal dialog that comes up (from inside its exec).
void onNextModal(std::function<void(QWidget*)> act) {
  // The timer polls every 20 ms because exec runs the dialog in its own event loop, where this
  // timer still fires. It is stopped and queued for deletion before act runs, so act may arm a new
  // onNextModal for a following dialog without this one firing twice. The timer has no parent and
  // is freed only by that deleteLater.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      act(modal);
    }
  });
  poll->start(20);
}

// Each test gets its own temporary folder, and Settings.ini inside it is the file the programs
// read and save.
class ProgramTest : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return dir / "Settings.ini"; }
  test::TempFolder dir;
};

}  // namespace

// DSP=2 does not light the DSP lamp, yet it must be saved back as 2 and not rewritten from the
// lamp's state. The file is read only after the scope has destroyed the program.
TEST_F(ProgramTest, StoredSwitchesLightTheirLampsAndAreWrittenBackAsStored) {
  writeText(settings(), "[L_R]\nL_Rin=1\nL_Rout=0\nDSP=2\n");
  {
    gui::Program program(settings());
    program.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.window()));
    EXPECT_TRUE(ledOn(program, "swapInputLed"));
    EXPECT_FALSE(ledOn(program, "swapOutputLed"));
    EXPECT_FALSE(ledOn(program, "dspLed"));
    EXPECT_FALSE(ledOn(program, "sidebandLed"));
    // The core lit SSB/CW at start-up? Whatever it did, the lamp shows the model.
    EXPECT_EQ(ledOn(program, "ssbCwLed"), program.system().rxSwitches().ssbCw.isOn());
    EXPECT_TRUE(program.window().close());
  }
  const std::string saved = readText(settings());
  EXPECT_NE(saved.find("L_Rin=1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("L_Rout=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("DSP=2"), std::string::npos) << saved;
  // Every settings window's section is written too.
  EXPECT_NE(saved.find("[IN_OUT]"), std::string::npos) << saved;
}

// The virtual backend lets START stream without hardware. The hook checks that, when the settings
// windows are hidden, nothing is saved yet and the engine still streams. After close, the engine
// has stopped and the file exists, so hiding comes before saving and stopping.
TEST_F(ProgramTest, ClosingHidesSettingsWindowsThenSavesAndStopsTheEngine) {
  gui::Program program(settings());
  DeviceConfig virtualDevice;
  virtualDevice.backend = DeviceBackend::Virtual;
  program.system().setDeviceConfig(virtualDevice);
  program.start();
  QTest::mouseClick(program.window().findChild<QPushButton*>("startButton"), Qt::LeftButton);
  // The devices open on the engine's worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.system().engine().isStreaming(); }, 30000));
  // The settings windows are hidden first, before anything is saved or stopped.
  bool hidden = false;
  program.window().hideSettingsWindows = [&] {
    hidden = true;
    EXPECT_FALSE(std::filesystem::exists(settings()));
    EXPECT_TRUE(program.system().engine().isStreaming());
  };
  EXPECT_TRUE(program.window().close());
  EXPECT_TRUE(hidden);
  // Stopped by the exit sequence, while everything still exists.
  EXPECT_FALSE(program.system().engine().isStreaming());
  EXPECT_TRUE(std::filesystem::exists(settings()));
}

// A path below a regular file cannot be created, so every save attempt fails.
TEST_F(ProgramTest, FailedSaveShowsTheReasonAndLeavesTheBlockingFileAlone) {
  // The settings path lies under a regular file: nothing can be written there.
  const std::filesystem::path blocker = dir / "blocker";
  writeText(blocker, "keep me\n");
  gui::Program program(blocker / "Settings.ini");
  program.start();

  QStringList shown;
  int asked = 0;
  // First answer Retry (it fails again), then Quit anyway.
  std::function<void(QWidget*)> answer = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "saveFailedMessage");
    shown << box->text();
    // Retry runs the save again, which fails and opens a second box from inside the click. The
    // handler therefore arms onNextModal before clicking Retry; otherwise nothing would answer the
    // second box.
    if (++asked == 1) {
      onNextModal(answer);
      box->button(QMessageBox::Retry)->click();
    } else {
      box->findChild<QPushButton*>("quitAnywayButton")->click();
    }
  };
  onNextModal(answer);
  EXPECT_TRUE(program.window().close());
  EXPECT_EQ(asked, 2);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown[0].contains("Settings.ini")) << shown[0].toStdString();
  // The failed saves must leave the regular file's text exactly as written.
  EXPECT_EQ(readText(blocker), "keep me\n");
}

// The watch is added only after the file is written. With IN_NONBLOCK, a read with no pending
// event fails instead of blocking, so a negative read at the end shows that /ih touched nothing in
// the folder.
TEST_F(ProgramTest, InfoArgumentShowsOnlyTheBoxAndTouchesNoSettingsFile) {
  writeText(settings(), "[L_R]\nL_Rin=1\n");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_ALL_EVENTS), 0);

  QString caption, text;
  onNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    box->accept();
  });
  // runProgram returns 0 once the info box is accepted by the handler armed above.
  EXPECT_EQ(gui::runProgram({"orvane", "/ih"}, settings()), 0);
  EXPECT_EQ(caption, "HiAsm Info");
  EXPECT_EQ(text, QString::fromUtf8("Сделано в HiAsm."));
  // No window was built.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<gui::MainWindow*>(w), nullptr);

  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the settings folder was touched";
  close(watch);
  EXPECT_EQ(readText(settings()), "[L_R]\nL_Rin=1\n");
}

// The output half of the choice is empty. The pair must come back unchanged in a fresh Program
// that reads the saved [Devices] section.
TEST_F(ProgramTest, DeviceChoiceSurvivesARestartInItsOwnSection) {
  {
    gui::Program program(settings());
    program.start();
    program.window().setDeviceChoice({"Some Card: USB Audio (hw:1,0)", ""});
    EXPECT_TRUE(program.window().close());
  }
  const std::string saved = readText(settings());
  EXPECT_NE(saved.find("[Devices]"), std::string::npos) << saved;
  gui::Program again(settings());
  again.start();
  EXPECT_EQ(again.window().deviceChoice(), (DeviceChoice{"Some Card: USB Audio (hw:1,0)", ""}));
  EXPECT_TRUE(again.window().close());
}

// With WhenMissing, a missing file is created from factorySettingsText and the status line names
// it; SSBmin at 300 shows the starter values were loaded too. On the second start the file exists,
// so the status is just Stopped.
TEST_F(ProgramTest, AMissingSettingsFileIsCreatedFromTheStarterFileAndTheStatusLineSaysSo) {
  auto statusText = [](gui::Program& program) {
    return program.window().findChild<QLabel*>(QStringLiteral("deviceStatus"))->text().toStdString();
  };
  {
    gui::Program program(settings(), gui::StarterFile::WhenMissing);
    program.start();
    EXPECT_EQ(statusText(program), "Stopped. Created " + settings().string() + " with the starter settings");
    EXPECT_EQ(readText(settings()), std::string(factorySettingsText()));
    EXPECT_EQ(program.system().settings()[SettingKey::SSBmin].position(), 300);
    EXPECT_TRUE(program.window().close());
  }
  gui::Program again(settings(), gui::StarterFile::WhenMissing);
  again.start();
  EXPECT_EQ(statusText(again), "Stopped");
}

// Two windows on one settings file: the second says so in its status line
// and keeps its changes to itself; the first window's are saved.
TEST_F(ProgramTest, ASecondWindowOnTheSameFileSaysItKeepsItsChangesToItself) {
  // The second program opens on a file the first already uses, so its status says its changes stay
  // unsaved. Its DSP click must not reach the file, while the first program's swap click turns
  // L_Rin from 0 to 1.
  writeText(settings(), "[L_R]\nL_Rin=0\n");
  gui::Program first(settings());
  first.start();
  gui::Program second(settings());
  second.start();
  const std::string status =
      second.window().findChild<QLabel*>(QStringLiteral("deviceStatus"))->text().toStdString();
  EXPECT_EQ(status,
            "Stopped. Another window saves " + settings().string() + "; changes made here are not saved");
  second.system().dspLed.click();
  first.system().swapInputLed.click();
  EXPECT_TRUE(second.window().close());
  EXPECT_TRUE(first.window().close());
  // A failed load gives an empty IniFile, so the checks below fail instead of crashing.
  const IniFile saved = IniFile::load(settings()).valueOr(IniFile{});
  EXPECT_EQ(saved.read("L_R", "L_Rin"), "1");
  EXPECT_EQ(saved.read("L_R", "DSP"), "0");
}
