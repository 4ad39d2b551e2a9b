// The window over a JACK dummy server that ends in the middle of streaming
// and comes back: the status line says which device stopped delivering and
// that the window tries again, the activity lamp stops, and streaming
// resumes on its own (and says so) once the server is back. Real-time: run
// alone, judged by conditions with generous waits.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/AudioEngine.h"
#include "gui/LedWidget.h"
#include "gui/WindowFixture.h"
#include "support/JackServer.h"
#include "support/TempFolder.h"

using namespace orv;

namespace {

class WindowOverJack : public test::WindowTest {
 protected:
  void TearDown() override {
    test::WindowTest::TearDown();
    ::unsetenv("ALSA_CONFIG_PATH");
  }
  test::TempFolder dir;
};

// Waits until the activity lamp has changed `n` times.
bool lampMoves(gui::LedWidget* lamp, int n) {
  int changes = 0;
  bool last = lamp->isOn();
  return QTest::qWaitFor(
      [&] {
        if (lamp->isOn() != last) {
          ++changes;
          last = lamp->isOn();
        }
        return changes >= n;
      },
      120000);
}

TEST_F(WindowOverJack, AServerThatEndsIsReportedRetriedAndStreamingResumesWhenItIsBack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the ALSA jack plugin stalls under ThreadSanitizer";
#endif
  const std::string inRaw = (dir / "in.raw").string();
  std::ofstream(inRaw, std::ios::binary).write(std::string(60 * 24000 * 4, '\0').data(), 60 * 24000 * 4);
  const std::string conf = (dir / "asound.conf").string();
  test::writeAlsaFileDevice(conf, test::kPlugOverJack, inRaw, (dir / "out.raw").string());
  ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  test::JackServer jack("orvane-window-" + std::to_string(::getpid()));
  // The ALSA device over the server is listed once the server takes
  // clients; until then the list is read again.
  const auto listed = [] {
    const AudioDeviceList list = AudioEngine::listDevices();
    return !list.capture.empty() && list.capture.front().name == "default";
  };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return jack.running() && AudioEngine::rescanDevices() && listed(); }, 120000));
  window->setDeviceChoice({"default", "default"});
  window->show();
  auto* status = find<QLabel>("deviceStatus");
  auto* lamp = find<gui::LedWidget>("activityLed");

  // START until the server takes clients (a START before that fails and
  // says so in a message box).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (status->text().startsWith(QStringLiteral("Running on"))) return true;
        if (session->phase() == StreamPhase::Idle) {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("startMessage")) w->close();
          if (jack.running()) QTest::mouseClick(find("startButton"), Qt::LeftButton);
        }
        return false;
      },
      120000))
      << status->text().toStdString();
  ASSERT_TRUE(lampMoves(lamp, 2));

  jack.stop();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return status->text().contains(QStringLiteral("stopped delivering audio — retrying")); }, 120000))
      << status->text().toStdString();
  // Both sides lose the server at once; whichever notices first is named.
  EXPECT_TRUE(status->text().startsWith(QStringLiteral("capture device default")) ||
              status->text().startsWith(QStringLiteral("playback device default")))
      << status->text().toStdString();
  EXPECT_FALSE(system->engine().isStreaming());
  EXPECT_EQ(session->phase(), StreamPhase::Retrying);
  // The lamp stops with the stream: a retry comes and fails (the engine's
  // status moves through starting and back) and nothing has moved it.
  const std::uint64_t lampState = system->activityLed.revision();
  const std::uint64_t engineState = system->engine().status().revision;
  ASSERT_TRUE(QTest::qWaitFor([&] { return system->engine().status().revision >= engineState + 2; }, 120000));
  EXPECT_EQ(system->activityLed.revision(), lampState);
  EXPECT_TRUE(status->text().contains(QStringLiteral("— retrying"))) << status->text().toStdString();

  jack.start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return status->text().startsWith(QStringLiteral("Resumed on capture: default")); }, 120000))
      << status->text().toStdString();
  ASSERT_TRUE(lampMoves(lamp, 2)) << "the lamp blinks again";

  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("Stopped"); }, 30000))
      << status->text().toStdString();
  EXPECT_EQ(session->phase(), StreamPhase::Idle);
}

}  // namespace
