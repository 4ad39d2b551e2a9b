// What the window's controls do: streaming from START to STOP, the mixer
// items, the test generator panel's bindings, the DEVICES fallback.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "engine/ClockedWave.h"
#include "gui/LedWidget.h"
#include "gui/LevelBarWidget.h"
#include "gui/WindowFixture.h"
#include "gui/WrappingMenuBar.h"
#include "support/AllocationCounter.h"

using namespace orv;
using orv::test::WindowTest;

namespace {

QMessageBox* message(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<QMessageBox*>(w);
  }
  return nullptr;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

}  // namespace

TEST_F(WindowTest, StartOnTheVirtualDeviceBlinksMovesTheBarsAndStopEnds) {
  system->startUp(
      IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin="
                     "100\nTXmax=3000\n"));
  DeviceConfig virtualDevice;
  virtualDevice.backend = DeviceBackend::Virtual;
  system->setDeviceConfig(virtualDevice);
  window->show();
  // The SSB band, 300..2700 Hz.
  if (!system->rxSwitches().ssbCw.isOn()) QTest::mouseClick(find("ssbCwButton"), Qt::LeftButton);
  // A test tone on the receive side, the two-tone signal on the transmit side.
  QTest::mouseClick(find("testGeneratorOnOffButton"), Qt::LeftButton);
  QTest::mouseClick(find("twoToneButton"), Qt::LeftButton);
  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  // The devices open on the engine's worker; the line follows.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find<QLabel>("deviceStatus")->text().startsWith("Running"); }, 30000))
      << find<QLabel>("deviceStatus")->text().toStdString();
  ASSERT_TRUE(system->engine().isStreaming());
  EXPECT_TRUE(find<QLabel>("deviceStatus")->text().contains("virtual", Qt::CaseInsensitive))
      << find<QLabel>("deviceStatus")->text().toStdString();

  auto* activity = find<gui::LedWidget>("activityLed");
  auto* rxBar = find<gui::LevelBarWidget>("rxLevelBar");
  auto* txBar = find<gui::LevelBarWidget>("txLevelBar");
  // Counted by condition, not over a fixed span: on a loaded machine (or
  // under a sanitizer) blocks may come late, but every block toggles the lamp.
  int changes = 0;
  bool last = activity->isOn();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (activity->isOn() != last) {
          ++changes;
          last = activity->isOn();
        }
        return changes >= 4;
      },
      30000))
      << changes << " changes of the activity lamp";
  // Beside the devices, the stream's health: dropouts, rates and delay.
  const QString status = find<QLabel>("deviceStatus")->text();
  for (const char* part : {"overruns ", "underruns ", "capture 24000 Hz", "playback 24000 Hz", "delay "}) {
    EXPECT_TRUE(status.contains(QLatin1String(part))) << part << " in " << status.toStdString();
  }
  // The tone's level: 1.0 gains, peak 3276 -> 20 log10(3276/32767) + 90 = 70.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(rxBar->position() - 70) <= 2; }, 30000))
      << rxBar->position();
  EXPECT_TRUE(QTest::qWaitFor([&] { return txBar->position() > 0; }, 30000));
  EXPECT_GT(txBar->position(), 0);

  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find<QLabel>("deviceStatus")->text() == QStringLiteral("Stopped"); }, 30000));
  EXPECT_FALSE(system->engine().isStreaming());
  // STOP empties both bars, and the meters' next tick does not fill them again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rxBar->position() == 0; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return txBar->position() == 0; }));
  system->timerTick();
  window->refresh();
  EXPECT_EQ(rxBar->position(), 0);
  EXPECT_EQ(txBar->position(), 0);
}

namespace {

// A device whose open waits until the test lets it go: a sound card that
// takes its time (a USB codec waking up, a sound server starting).
class OpenGate {
 public:
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  bool waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

class SlowWave final : public ClockedWave {
 public:
  explicit SlowWave(OpenGate& gate) : ClockedWave(ClockMode::RealTime), gate_(gate) {}
  ~SlowWave() override { shutdown(); }

 protected:
  Status openSource(const WaveFormat& format) override {
    gate_.pass();
    return ClockedWave::openSource(format);
  }
  std::string captureName() const override { return "slow device"; }
  std::string playbackName() const override { return "slow device"; }

 private:
  OpenGate& gate_;
};

}  // namespace

// START opens the devices off the window's thread: while a slow device
// opens, the line says "starting…", the window takes clicks (a switch
// toggles, a settings window opens), a second START is ignored, and the line
// follows the engine once the device is open. A STOP pressed while START is
// still opening is carried out after it.
TEST_F(WindowTest, TheWindowAnswersClicksWhileStartOpensASlowDevice) {
  std::unique_ptr<OpenGate> gate = std::make_unique<OpenGate>();
  DeviceConfig slow;
  slow.backend = DeviceBackend::Supplied;
  slow.supply = [&gate] { return std::make_unique<SlowWave>(*gate); };
  system->setDeviceConfig(slow);
  int shown = -1;
  window->showSettingsWindow = [&shown](int index) { shown = index; };
  window->show();
  auto* status = find<QLabel>("deviceStatus");

  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  EXPECT_EQ(status->text(), QStringLiteral("starting…"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting(); }, 30000)) << "the device's open is reached";
  const bool swapped = system->swapInputLed.isOn();
  QTest::mouseClick(find("swapInputButton"), Qt::LeftButton);
  EXPECT_NE(system->swapInputLed.isOn(), swapped) << "a switch toggles while the device opens";
  find<QAction>("menuItem0")->trigger();
  EXPECT_EQ(shown, 0) << "a settings window opens while the device opens";
  QTest::mouseClick(find("startButton"), Qt::LeftButton);  // ignored: a START is under way
  EXPECT_EQ(status->text(), QStringLiteral("starting…"));
  EXPECT_FALSE(system->engine().isStreaming());

  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("Running on")); }, 30000))
      << status->text().toStdString();
  EXPECT_TRUE(status->text().contains(QStringLiteral("slow device"))) << status->text().toStdString();
  EXPECT_TRUE(system->engine().isStreaming());
  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("Stopped"); }, 30000))
      << status->text().toStdString();
  EXPECT_FALSE(system->engine().isStreaming());

  // STOP while START still waits on the device: taken after it, in order.
  gate = std::make_unique<OpenGate>();
  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting(); }, 30000));
  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  EXPECT_EQ(status->text(), QStringLiteral("stopping…"));
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("Stopped"); }, 30000))
      << status->text().toStdString();
  EXPECT_FALSE(system->engine().isStreaming());
  EXPECT_FALSE(system->engine().busy());
}

TEST_F(WindowTest, StartThatFailsShowsTheReasonAndStaysIdle) {
  DeviceConfig missingFile;
  missingFile.backend = DeviceBackend::File;
  missingFile.captureFile = "/nonexistent/capture.wav";
  system->setDeviceConfig(missingFile);
  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return message("startMessage") != nullptr; }, 30000));
  EXPECT_FALSE(system->engine().isStreaming());
  QMessageBox* box = message("startMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("/nonexistent/capture.wav")) << box->text().toStdString();
  EXPECT_EQ(find<QLabel>("deviceStatus")->text(), "Stopped");
  box->close();
}

TEST_F(WindowTest, NoHeapAllocationPerBlockWithTheWindowWired) {
  system->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"));
  QTest::mouseClick(find("testGeneratorOnOffButton"), Qt::LeftButton);
  for (int b = 0; b < 3; ++b) system->runBlock();
  long allocations = 0;
  {
    test::AllocationCount count;
    for (int b = 0; b < 10; ++b) system->runBlock();
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  // The window shows where the toggles left the lamp.
  window->refresh();
  EXPECT_EQ(find<gui::LedWidget>("activityLed")->isOn(), system->activityLed.state() == 1);
}

TEST_F(WindowTest, MixerItemsStartANewMixerAtEveryClickOrSayWhyNot) {
  QTemporaryDir bin;
  const QString log = bin.filePath("calls.log");
  QFile script(bin.filePath("pavucontrol"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  gui::WrappingMenuBar* menu = window->menu();
  {
    ScopedEnv path("PATH", bin.path().toLocal8Bit());
    menu->items()[13]->trigger();  // MixOUT
    menu->items()[13]->trigger();
    menu->items()[12]->trigger();  // MixIN
    QFile calls(log);
    QStringList lines;
    // Judged by the comparison below when it times out.
    (void)QTest::qWaitFor(
        [&] {
          if (calls.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(calls.readAll()).split('\n', Qt::SkipEmptyParts);
            calls.close();
          }
          return lines.size() >= 3;
        },
        30000);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"--tab=3", "--tab=3", "--tab=4"}));
    EXPECT_EQ(message("mixerMessage"), nullptr);
  }
  {
    QTemporaryDir empty;
    ScopedEnv path("PATH", empty.path().toLocal8Bit());
    menu->items()[12]->trigger();
    QMessageBox* box = message("mixerMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("pavucontrol"));
    box->close();
  }
}

TEST_F(WindowTest, TestGeneratorSlidersReportUserActionsAndFieldsFollowTheModel) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* freq = find<QSlider>("frequencySlider");
  auto* freqField = find<QLineEdit>("frequencyField");
  auto* ampl = find<QSlider>("amplitudeSlider");
  auto* amplField = find<QLineEdit>("amplitudeField");
  TestGenerator& gen = system->testGenerator();

  // Key and page steps each restart the tone at the new position.
  std::uint64_t restarts = gen.restarts();
  QTest::keyClick(freq, Qt::Key_Right);
  EXPECT_EQ(gen.frequencyPosition(), 1001);
  EXPECT_EQ(freqField->text(), "1001");
  QTest::keyClick(freq, Qt::Key_PageUp);
  EXPECT_EQ(gen.frequencyPosition(), 1501);
  QTest::keyClick(ampl, Qt::Key_End);
  EXPECT_EQ(amplField->text(), "1");
  EXPECT_DOUBLE_EQ(gen.amplitude(), 1.0);
  EXPECT_EQ(gen.restarts(), restarts + 3);

  // Dragging reports every position on the way.
  restarts = gen.restarts();
  QStyleOptionSlider opt;
  opt.initFrom(freq);
  opt.orientation = Qt::Horizontal;
  opt.minimum = freq->minimum();
  opt.maximum = freq->maximum();
  opt.sliderPosition = opt.sliderValue = freq->value();
  const QPoint handle =
      freq->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, freq).center();
  QTest::mousePress(freq, Qt::LeftButton, {}, handle);
  for (int dx = 5; dx <= 20; dx += 5) {
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(dx, 0)),
                     freq->mapToGlobal(QPointF(handle + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(freq, &move);
  }
  QTest::mouseRelease(freq, Qt::LeftButton, {}, handle + QPoint(20, 0));
  EXPECT_GT(gen.frequencyPosition(), 1501);
  EXPECT_EQ(freqField->text(), QString::number(gen.frequencyPosition()));
  EXPECT_GE(gen.restarts(), restarts + 4);

  // A typed number moves the slider and restarts the tone there.
  restarts = gen.restarts();
  freqField->setFocus();
  freqField->selectAll();
  QTest::keyClicks(freqField, "2000");
  EXPECT_EQ(freqField->text(), "2000");
  EXPECT_EQ(gen.frequencyPosition(), 2000);
  EXPECT_EQ(freq->value(), 2000);
  EXPECT_GT(gen.restarts(), restarts);
  // A refused character gives the text back.
  QTest::keyClick(freqField, Qt::Key_X);
  EXPECT_EQ(freqField->text(), "2000");
  // Beyond the end: the slider stops at 5000, and the field shows that once left.
  QTest::keyClicks(freqField, "0");
  EXPECT_EQ(freq->value(), 5000);
  QTest::keyClick(freqField, Qt::Key_Return);
  EXPECT_EQ(freqField->text(), "5000");

  // The amplitude typed is the processed tone's level in the next block.
  system->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\n"));
  freqField->selectAll();
  QTest::keyClicks(freqField, "1000");
  amplField->setFocus();
  amplField->selectAll();
  QTest::keyClicks(amplField, "0.1");
  gen.lamp.click();
  auto blockRms = [&] {
    system->runBlock();
    double sum = 0;
    for (std::int32_t f = 0; f < 2048; ++f) sum += std::pow(system->sampleBuffer()[2 * f], 2.0);
    return std::sqrt(sum / 2048);
  };
  for (int b = 0; b < 3; ++b) blockRms();
  const double tenth = blockRms();
  amplField->selectAll();
  QTest::keyClicks(amplField, "0.5");
  EXPECT_EQ(ampl->value(), 500);
  EXPECT_NEAR(blockRms() / tenth, 5.0, 0.25);

  // Refreshing from the model reports nothing again.
  restarts = gen.restarts();
  window->refresh();
  window->refresh();
  EXPECT_EQ(gen.restarts(), restarts);
}

TEST_F(WindowTest, MenuWrapsToTheWidthAndKeepsEveryItemInside) {
  gui::WrappingMenuBar* menu = window->menu();
  for (int width : {150, 250, 371, 700, 1200}) {
    const int h = menu->heightForWidth(width);
    menu->resize(width, h);
    for (int i = 0; i < menu->items().size(); ++i) {
      EXPECT_TRUE(menu->rect().contains(menu->itemRect(i))) << width << " item " << i;
    }
    if (width == 1200) {
      EXPECT_EQ(menu->rowCount(), 1);
    }
    if (width == 150) {
      EXPECT_GE(menu->rowCount(), 4);
    }
  }
}

// A hermetic sound system: one null device for capture and playback.
class HermeticSound {
 public:
  HermeticSound() {
    QFile conf(dir_.filePath("asound.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    conf.close();
    env_ = std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", conf.fileName().toLocal8Bit());
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(WindowTest, DevicesDialogListsTheDefaultFirstAndKeepsTheChoice) {
  HermeticSound sound;
  window->setDeviceChoice({"Gone Card (hw:7,0)", ""});
  window->findChild<QAction*>("menuDevices")->trigger();
  auto* dialog = window->findChild<QDialog*>("devicesDialog");
  ASSERT_NE(dialog, nullptr);
  auto* capture = dialog->findChild<QComboBox*>("captureDevices");
  auto* playback = dialog->findChild<QComboBox*>("playbackDevices");
  ASSERT_TRUE(capture && playback);
  const AudioDeviceList devices = AudioEngine::listDevices();
  ASSERT_FALSE(devices.playback.empty());
  // System default, every device, and the stored one that is gone.
  EXPECT_TRUE(capture->itemText(0).startsWith("System default"));
  EXPECT_EQ(capture->count(), static_cast<int>(devices.capture.size()) + 2);
  EXPECT_TRUE(capture->currentText().contains("not available"));
  EXPECT_EQ(playback->currentIndex(), 0);
  // Pick the first real playback device and the system default for capture.
  playback->setCurrentIndex(1);
  capture->setCurrentIndex(0);
  dialog->accept();
  EXPECT_EQ(window->deviceChoice(), (DeviceChoice{"", devices.playback.front().name}));
}

TEST_F(WindowTest, StartWithAMissingStoredDeviceFallsBackAndSaysSo) {
  HermeticSound sound;

  window->setDeviceChoice({"Gone Card (hw:7,0)", ""});
  QTest::mouseClick(find("startButton"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return system->engine().isStreaming(); }, 30000));
  QMessageBox* box = message("startMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("Gone Card (hw:7,0)")) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("not available"));
  box->close();
  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !system->engine().isStreaming(); }, 30000));
}

// The menu from the keyboard: F10 or Alt alone highlights the first item,
// arrows move, Return chooses; Alt and an item's letter choose it at once.
// The letters are underlined only while Alt is held.
TEST_F(WindowTest, F10AndAltReachTheMenuAndItsLettersShowOnlyWhileAltIsHeld) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* menu = window->menu();
  auto* start = find<QPushButton>("startButton");
  start->setFocus(Qt::TabFocusReason);
  const QImage plain = menu->grab().toImage();
  const auto settingsWindowShown = [&](int menuIndex) {
    auto* w = window->findChild<QWidget*>(QStringLiteral("settingsWindow%1").arg(menuIndex));
    return w && w->isVisible();
  };

  QTest::keyClick(start, Qt::Key_F10);
  EXPECT_EQ(menu->keyboardItem(), 0);
  EXPECT_TRUE(menu->hasFocus());
  EXPECT_TRUE(menu->showsMnemonics());
  QTest::keyClick(menu, Qt::Key_Right);
  EXPECT_EQ(menu->keyboardItem(), 1);
  QTest::keyClick(menu, Qt::Key_Return);  // NOTCH
  EXPECT_TRUE(settingsWindowShown(1));
  EXPECT_EQ(menu->keyboardItem(), -1);
  window->hideSettingsWindows();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  // Escape leaves and gives the focus back.
  start->setFocus(Qt::TabFocusReason);
  QTest::keyClick(start, Qt::Key_F10);
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_EQ(menu->keyboardItem(), -1);
  EXPECT_TRUE(start->hasFocus());

  // Alt held: the letters are underlined; released alone: keyboard use.
  QTest::keyPress(start, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_TRUE(menu->showsMnemonics());
  EXPECT_NE(menu->grab().toImage(), plain);
  QTest::keyRelease(start, Qt::Key_Alt);
  EXPECT_EQ(menu->keyboardItem(), 0);
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_FALSE(menu->showsMnemonics());
  EXPECT_EQ(menu->grab().toImage(), plain);

  // Alt and E: the equaliser, without the menu staying in keyboard use.
  QTest::keyPress(start, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyClick(start, Qt::Key_E, Qt::AltModifier);
  QTest::keyRelease(start, Qt::Key_Alt);
  EXPECT_TRUE(settingsWindowShown(6));
  EXPECT_EQ(menu->keyboardItem(), -1);
  window->hideSettingsWindows();
}

// The button with the keyboard focus carries a frame in the highlight colour.
TEST_F(WindowTest, TheFocusedButtonIsClearlyMarked) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  for (const char* name : {"startButton", "stopButton", "swapInputButton"}) {
    auto* b = find<QPushButton>(name);
    const QColor highlight = b->palette().color(QPalette::Highlight);
    b->clearFocus();
    EXPECT_NE(pixel(b, 1, b->height() / 2), highlight) << name;
    b->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(pixel(b, 1, b->height() / 2), highlight) << name;
    EXPECT_EQ(pixel(b, b->width() / 2, 1), highlight) << name;
  }
}
