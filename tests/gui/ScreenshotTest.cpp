#include <QDir>
#include <QScreen>
#include <QTest>

#include "gui/WindowFixture.h"

using namespace orv;
using orv::test::WindowTest;

// The README's picture of the window, enlarged so the test generator shows,
// streaming a test tone on the virtual device; written into the build folder
// (docs/window.png is a copy of it).
TEST_F(WindowTest, ScreenshotOfTheEnlargedWindow) {
  system->startUp(
      IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin="
                     "100\nTXmax=3000\n"
                     "[2TONE]\nTone1=700\nTone2=1900\nAmpl=0.05\n"));
  DeviceConfig virtualDevice;
  virtualDevice.backend = DeviceBackend::Virtual;
  system->setDeviceConfig(virtualDevice);
  window->show();
  window->resize(window->width(), window->height() + 140);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const char* button : {"notchButton", "twoToneButton", "testGeneratorOnOffButton", "startButton"}) {
    QTest::mouseClick(find(button), Qt::LeftButton);
  }
  // The picture shows a drawn trace and lit level bars: wait for a few
  // analysis ticks after the first levels arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return system->rxLevelBar.position() > 0; }, 30000));
  const std::uint64_t frames = system->spectrumFrames();
  ASSERT_TRUE(QTest::qWaitFor([&] { return system->spectrumFrames() >= frames + 3; }, 30000));
  const QString path = QStringLiteral(ORVANE_BINARY_DIR "/window.png");
  // From the screen, not from the widgets: the spectrum is a native OpenGL
  // window of its own, which a widget grab leaves out.
  ASSERT_TRUE(window->screen()->grabWindow(window->winId()).save(path));
  QTest::mouseClick(find("stopButton"), Qt::LeftButton);
  EXPECT_TRUE(QFile::exists(path));
}
