#include <QDir>
#include <QTest>

#include "gui/WindowFixture.h"

using orv::test::WindowTest;

// The README's picture of the window, enlarged so the test generator shows,
// written into the build folder (docs/window.png is a copy of it).
TEST_F(WindowTest, ScreenshotOfTheEnlargedWindow) {
  window->show();
  window->resize(window->width(), window->height() + 140);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(find("notchButton"), Qt::LeftButton);
  QTest::mouseClick(find("testGeneratorOnOffButton"), Qt::LeftButton);
  system->rxLevelBar.set(60);
  system->txLevelBar.set(35);
  window->refresh();
  const QString path = QStringLiteral(ORVANE_BINARY_DIR "/window.png");
  ASSERT_TRUE(window->grab().save(path));
  EXPECT_TRUE(QFile::exists(path));
}
