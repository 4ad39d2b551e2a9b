// Window places between runs: the section that keeps them, and how a stored
// place is brought onto the screens there are now.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "gui/MainWindow.h"
#include "gui/Program.h"
#include "gui/SettingsWindow.h"
#include "gui/WindowFixture.h"
#include "gui/WindowPlaces.h"
#include "settings/IniFile.h"
#include "support/TempFolder.h"

namespace orv::test {
namespace {

using gui::cascadePlace;
using gui::keepOnScreens;
using gui::WindowPlaces;

// A classic frame: 4 pixels each side, a 19-pixel caption.
const QMargins kFrame(4, 23, 4, 4);

TEST(WindowPlaces, PlacesRoundTripThroughTheirOwnSectionAndDamagedLinesAreIgnored) {
  WindowPlaces places;
  places.remember("Main", QRect(20, 105, 371, 290));
  places.remember("NOTCH", QRect(-1200, 40, 305, 104));  // a screen left of the primary
  IniFile file = IniFile::parse("[NOTCH]\nOrder=5\n");
  places.save(file);
  EXPECT_EQ(file.read("Windows", "Main"), "20,105,371,290");
  EXPECT_EQ(file.read("NOTCH", "Order"), "5");  // the other sections stay

  file.write("Windows", "AGC", "10,10,0,50");       // no size
  file.write("Windows", "NG", "10,10,50");          // three numbers
  file.write("Windows", "CLIP", "10, 20 ,30,40x");  // trailing junk
  file.write("Windows", "DSP", "1e9,0,50,50");      // not an integer
  file.write("Windows", "NB", " 7 , 8 , 90 , 60 ");
  WindowPlaces read;
  read.load(file);
  EXPECT_EQ(read.place("Main"), QRect(20, 105, 371, 290));
  EXPECT_EQ(read.place("NOTCH"), QRect(-1200, 40, 305, 104));
  EXPECT_EQ(read.place("NB"), QRect(7, 8, 90, 60));
  for (const char* bad : {"AGC", "NG", "CLIP", "DSP", "FILTERS"})
    EXPECT_EQ(read.place(bad), std::nullopt) << bad;
}

TEST(WindowPlaces, AStoredPlaceIsBroughtOntoAScreenThatExists) {
  const QRect primary(0, 0, 1280, 1024);
  const QRect right(1280, 0, 1920, 1080);
  struct Case {
    const char* what;
    QRect wanted;
    QList<QRect> screens;
    QRect expected;
  };
  const Case cases[] = {
      {"on the primary: unchanged", {100, 200, 300, 100}, {primary}, {100, 200, 300, 100}},
      {"on the second screen: unchanged", {1500, 300, 300, 100}, {primary, right}, {1500, 300, 300, 100}},
      {"the second screen is gone", {1500, 300, 300, 100}, {primary}, {972, 300, 300, 100}},
      {"left of every screen", {-900, -500, 300, 100}, {primary, right}, {0, 0, 300, 100}},
      {"mostly on the second screen", {1200, 50, 300, 100}, {primary, right}, {1280, 50, 300, 100}},
      // A window enlarged by a scale factor of 2 on a 1280 x 1024 display.
      {"larger than the screen", {20, 105, 742, 1160}, {primary}, {20, 0, 742, 997}},
      {"a smaller display now", {700, 500, 600, 400}, {QRect(0, 0, 800, 600)}, {192, 173, 600, 400}},
  };
  for (const Case& c : cases) {
    const QRect got = keepOnScreens(c.wanted, kFrame, c.screens);
    EXPECT_EQ(got, c.expected) << c.what;
    // The whole framed window lies on one screen.
    const QRect outer(got.topLeft(), got.size().grownBy(kFrame));
    EXPECT_TRUE(std::any_of(c.screens.begin(), c.screens.end(), [&](const QRect& s) {
      return s.contains(outer);
    })) << c.what;
  }
}

TEST(WindowPlaces, SettingsWindowsCascadeWithinTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize size(315, 223);
  EXPECT_EQ(cascadePlace(0, size, {420, 60}, screen), QPoint(420, 60));
  EXPECT_EQ(cascadePlace(3, size, {420, 60}, screen), QPoint(492, 132));
  // On a small screen the cascade starts again from the top.
  const QRect small(0, 0, 800, 600);
  for (int i = 0; i < 12; ++i) {
    const QPoint p = cascadePlace(i, size, {420, 60}, small);
    EXPECT_TRUE(small.contains(QRect(p, size))) << i;
  }
  EXPECT_EQ(cascadePlace(3, size, {420, 60}, small), QPoint(420, 60));
}

gui::SettingsWindow* settingsWindow(gui::MainWindow& w, int menuIndex) {
  return w.findChild<gui::SettingsWindow*>(QStringLiteral("settingsWindow%1").arg(menuIndex));
}

QRect framed(const QWidget* w) { return QRect(w->pos(), w->size().grownBy(gui::frameMargins(w))); }

TEST_F(WindowTest, SettingsWindowsFirstOpenInACascadeBesideTheMainWindow) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect main = framed(window.get());
  QPoint last(-1, -1);
  for (int i = 0; i < 12; ++i) {
    gui::SettingsWindow* w = settingsWindow(*window, i);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(screen.contains(framed(w))) << i;
    EXPECT_FALSE(main.intersects(framed(w))) << i;
    EXPECT_GT(w->pos().x(), last.x()) << i;  // each one down and to the right of the one before
    EXPECT_GT(w->pos().y(), last.y()) << i;
    last = w->pos();
  }
}

// Through the program's own start-up and exit: the places are saved in the
// settings file and the next start puts every window back.
TEST(WindowPlacesAcrossARestart, PlacesComeBackAndAPlaceOffEveryScreenIsBroughtOn) {
  const TempFolder dir;
  const auto ini = dir / "Settings.ini";
  writeText(ini, "[L_R]\nDSP=1\n");
  {
    gui::Program program(ini);
    program.start();
    program.window().move(40, 60);
    settingsWindow(program.window(), 1)->move(500, 300);
    program.window().showSettingsWindow(6);
    settingsWindow(program.window(), 6)->move(700, 420);
    program.window().close();
  }
  const IniFile saved = IniFile::load(ini).valueOr(IniFile{});
  EXPECT_EQ(saved.read("L_R", "DSP"), "1");
  EXPECT_EQ(saved.read("Windows", "NOTCH"), "500,300,305,104");
  {
    gui::Program program(ini);
    program.start();
    EXPECT_EQ(program.window().pos(), QPoint(40, 60));
    EXPECT_EQ(settingsWindow(program.window(), 1)->pos(), QPoint(500, 300));
    program.window().showSettingsWindow(6);
    EXPECT_EQ(settingsWindow(program.window(), 6)->pos(), QPoint(700, 420));
    program.window().close();
  }

  // Places on a screen that is gone, and larger than this one.
  IniFile moved = IniFile::load(ini).valueOr(IniFile{});
  moved.write("Windows", "Main", "3000,-900,2000,3000");
  moved.write("Windows", "NOTCH", "-3000,-3000,305,104");
  ASSERT_TRUE(moved.save(ini).ok());
  gui::Program program(ini);
  program.start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(framed(&program.window())));
  EXPECT_TRUE(screen.contains(framed(settingsWindow(program.window(), 1))));
  EXPECT_EQ(settingsWindow(program.window(), 1)->size(),
            QSize(305, 104));  // the layout's size, not the file's
  program.window().close();
}

}  // namespace
}  // namespace orv::test
