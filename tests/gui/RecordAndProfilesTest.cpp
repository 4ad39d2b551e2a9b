// The REC and PROFILES menu items: a recording that shows it runs and ends
// with STOP, and profiles saved, replaced on request and loaded back into
// every window and lamp.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/Session.h"
#include "app/System.h"
#include "gui/LedWidget.h"
#include "gui/MainWindow.h"
#include "gui/WindowFixture.h"
#include "gui/WrappingMenuBar.h"
#include "support/TempFolder.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The window's fixture, on a settings file in the test's folder (profiles
// go beside it).
class RecordAndProfilesTest : public WindowTest {
 protected:
  // Writes a settings file with every IN_OUT route on, NOTCH Order 40 and DSP on, then builds the
  // Session and the window on it. start must report the file as read, so each test begins from
  // these values.
  void SetUp() override {
    writeText(dir / "Settings.ini",
              "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\n"
              "[NOTCH]\nOrder=40\n[L_R]\nDSP=1\n");
    SessionOptions options;
    options.settingsFile = dir / "Settings.ini";
    session = std::make_unique<Session>(options);
    ASSERT_TRUE(session->start().read.ok());
    system = &session->system();
    window = std::make_unique<gui::MainWindow>(*session);
    window->show();
  }
  // Finds the QAction by object name, such as menuRec.
  QAction* menuItem(const char* name) const { return find<QAction>(name); }
  // Opens settings window menuIndex through the window's hook, then looks up the slider by name.
  // For example, slider(1, "Order") finds settingsWindow1, then OrderSlider inside it; the result
  // is nullptr if either is missing.
  QSlider* slider(int menuIndex, const char* key) {
    window->showSettingsWindow(menuIndex);
    auto* w = window->findChild<QWidget*>(QStringLiteral("settingsWindow%1").arg(menuIndex));
    return w ? w->findChild<QSlider*>(QString::fromLatin1(key) + "Slider") : nullptr;
  }

  // Holds Settings.ini; saved profiles go in its profiles subfolder.
  TempFolder dir;
};

// REC and PROFILES must be the last two items, right after the devices item.
TEST_F(RecordAndProfilesTest, RecAndProfilesFollowDevicesInTheMenu) {
  const QList<QAction*>& items = window->menu()->items();
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items[items.size() - 3]->objectName(), "menuDevices");
  EXPECT_EQ(items[items.size() - 2]->text(), "REC");
  EXPECT_EQ(items[items.size() - 1]->text(), "PROFILES");
}

// XDG_MUSIC_DIR points into the test folder, so the recording must land in its Orvane subfolder.
// The virtual backend lets START stream without hardware.
TEST_F(RecordAndProfilesTest, RecShowsTheRunningRecordingAndStopEndsItIntoTheMusicFolder) {
  qputenv("XDG_MUSIC_DIR", QByteArray::fromStdString((dir / "music").string()));
  DeviceConfig virtualDevice;
  virtualDevice.backend = DeviceBackend::Virtual;
  system->setDeviceConfig(virtualDevice);

  // Not streaming: REC says what to do.
  menuItem("menuRec")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->findChild<QMessageBox*>("recordMessage") != nullptr; }));
  EXPECT_FALSE(system->recorder().isRecording());

  QTest::mouseClick(find("testGeneratorOnOffButton"), Qt::LeftButton);
  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return system->engine().isStreaming(); }, 30000));
  menuItem("menuRec")->trigger();
  ASSERT_TRUE(system->recorder().isRecording());
  // The item shows the recording and how long it runs, counting up.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return menuItem("menuRec")->text() == QStringLiteral("REC \u25CF 0:01"); }, 30000))
      << menuItem("menuRec")->text().toStdString();

  // STOP ends the recording at once and restores the plain REC text. The status line names the
  // file only later, hence the wait.
  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  EXPECT_FALSE(system->recorder().isRecording());
  EXPECT_EQ(menuItem("menuRec")->text(), "REC");
  const fs::path file = system->recorder().target().output;
  EXPECT_EQ(file.parent_path(), dir / "music" / "Orvane");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return find<QLabel>("deviceStatus")->text().contains(QString::fromStdString(file.string())); },
      30000))
      << find<QLabel>("deviceStatus")->text().toStdString();
  // libsndfile must open the result as a sound file and find at least 24000 frames in it.
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  EXPECT_GE(info.frames, 24000);
  qunsetenv("XDG_MUSIC_DIR");
}

// The profile list starts empty because the test folder is new; saving under Contest creates
// profiles/Contest.ini.
TEST_F(RecordAndProfilesTest, AProfileSavedThenLoadedBringsBackEveryWindowAndLamp) {
  menuItem("menuProfiles")->trigger();
  auto* dialog = find<QWidget>("profilesDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* name = dialog->findChild<QLineEdit*>("profileName");
  auto* list = dialog->findChild<QListWidget*>("profileList");
  auto* message = dialog->findChild<QLabel*>("profileMessage");
  EXPECT_EQ(list->count(), 0);

  QTest::keyClicks(name, "Contest");
  QTest::mouseClick(dialog->findChild<QPushButton*>("saveProfileButton"), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(dir / "profiles" / "Contest.ini")) << message->text().toStdString();
  ASSERT_EQ(list->count(), 1);

  // Change a slider, a main switch; then save again under the same name,
  // answering No: the profile stays.
  QSlider* order = slider(1, "Order");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->value(), 40);
  // NotchOrder is changed through the model to 70 and DSP is toggled off, so the later load must
  // restore both.
  system->settings().setPosition(SettingKey::NotchOrder, 70);
  QTest::mouseClick(find("dspButton"), Qt::LeftButton);
  ASSERT_FALSE(system->dspLed.isOn());
  name->setText("Contest");
  QTest::mouseClick(dialog->findChild<QPushButton*>("saveProfileButton"), Qt::LeftButton);
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (ask = dialog->findChild<QMessageBox*>("replaceProfileQuestion")); }));
  ask->button(QMessageBox::No)->click();
  EXPECT_NE(test::readText(dir / "profiles" / "Contest.ini").find("Order=40"), std::string::npos);

  // Loading row 0 must put NotchOrder back to 40 and turn DSP on in the model, in the open slider
  // and in the window lamp, and the message must report Loaded.
  list->setCurrentRow(0);
  QTest::mouseClick(dialog->findChild<QPushButton*>("loadProfileButton"), Qt::LeftButton);
  EXPECT_EQ(system->settings()[SettingKey::NotchOrder].position(), 40);
  EXPECT_TRUE(system->dspLed.isOn());
  EXPECT_TRUE(QTest::qWaitFor([&] { return order->value() == 40; }));
  EXPECT_TRUE(find<gui::LedWidget>("dspLed")->isOn());
  EXPECT_TRUE(message->text().contains("Loaded")) << message->text().toStdString();

  // Delete removes both the profile file and its list entry.
  QTest::mouseClick(dialog->findChild<QPushButton*>("deleteProfileButton"), Qt::LeftButton);
  EXPECT_FALSE(fs::exists(dir / "profiles" / "Contest.ini"));
  EXPECT_EQ(list->count(), 0);
}

}  // namespace
}  // namespace orv::test
