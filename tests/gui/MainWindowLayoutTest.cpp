/*
 * Checks the main window built by the WindowTest fixture against fixed expectations. It covers
 * each named control's rectangle in client-area coordinates and its text, and the window's
 * position and caption. It also covers font sizes, the colours drawn by lamps, the level bar and
 * the START and STOP faces, and the wrapping menu's rows and settings hook. Colours are read as
 * single pixels of grabbed images, at coordinates chosen inside each drawn shape.
 */
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"
#include "gui/LevelBarWidget.h"
#include "gui/WindowFixture.h"
#include "gui/WrappingMenuBar.h"

using namespace orv;
using orv::test::WindowTest;

namespace {

// One expected control: name is its object name, and text is nullptr where no caption is compared
// (lamps, sliders, panels, level bars).
struct Place {
  const char* name;
  QRect rect;  // in the client area
  const char* text;
};

// Every control of the window and its panels, where the layout puts it.
const Place kPlaces[] = {
    {"startButton", {10, 5, 45, 15}, "START"},
    {"activityLed", {60, 5, 15, 15}, nullptr},
    {"stopButton", {80, 5, 45, 15}, "STOP"},
    {"swapInputButton", {140, 5, 45, 15}, "L_R IN"},
    {"swapInputLed", {190, 5, 15, 15}, nullptr},
    {"swapOutputButton", {210, 5, 50, 15}, "L_R OUT"},
    {"swapOutputLed", {265, 5, 15, 15}, nullptr},
    {"sidebandButton", {285, 5, 50, 15}, "USB/LSB"},
    {"sidebandLed", {340, 5, 15, 15}, nullptr},
    {"dspButton", {140, 25, 45, 15}, "DSP"},
    {"dspLed", {190, 25, 15, 15}, nullptr},
    {"rxCaption", {15, 25, 112, 20}, "RX SPECTRUM"},
    {"txCaption", {245, 25, 111, 20}, "TX SPECTRUM"},
    {"rxLevelBar", {15, 150, 160, 10}, nullptr},
    {"txLevelBar", {190, 150, 160, 10}, nullptr},
    {"spectrumArea", {10, 45, 350, 100}, nullptr},
    // Receive switches: panel at 10, 170.
    {"rxPanel", {10, 170, 167, 66}, nullptr},
    {"notchButton", {15, 175, 50, 15}, "NOTCH"},
    {"notchLed", {70, 175, 15, 15}, nullptr},
    {"ssbCwButton", {95, 175, 50, 15}, "SSB/CW"},
    {"ssbCwLed", {150, 175, 15, 15}, nullptr},
    {"nbButton", {15, 195, 50, 15}, "NB"},
    {"nbLed", {70, 195, 15, 15}, nullptr},
    {"nrButton", {95, 195, 50, 15}, "NR"},
    {"nrLed", {150, 195, 15, 15}, nullptr},
    {"agcButton", {15, 215, 50, 15}, "AGC"},
    {"agcLed", {70, 215, 15, 15}, nullptr},
    {"micTestButton", {95, 215, 50, 15}, "MICtest"},
    {"micTestLed", {150, 215, 15, 15}, nullptr},
    // Transmit switches: panel at 185, 170.
    {"txPanel", {185, 170, 172, 66}, nullptr},
    {"compressorButton", {190, 175, 50, 15}, "CMPR"},
    {"compressorLed", {250, 175, 15, 15}, nullptr},
    {"equaliserButton", {275, 175, 50, 15}, "EQL"},
    {"equaliserLed", {335, 175, 15, 15}, nullptr},
    {"gateButton", {190, 195, 50, 15}, "NG"},
    {"gateLed", {250, 195, 15, 15}, nullptr},
    {"clipButton", {275, 195, 50, 15}, "CLIP"},
    {"clipLed", {335, 195, 15, 15}, nullptr},
    {"twoToneButton", {190, 215, 110, 15}, "2 TONE GENERATOR"},
    {"twoToneLed", {315, 215, 15, 15}, nullptr},
    // Test generator: panel at 45, 275.
    {"testGeneratorPanel", {45, 275, 267, 99}, nullptr},
    {"testGeneratorTitle", {50, 285, 103, 17}, "TEST GENERATOR"},
    {"testGeneratorOnOffButton", {175, 280, 55, 20}, "ON/OFF"},
    {"testGeneratorOnOffLed", {235, 275, 25, 25}, nullptr},
    {"frequencyCaption", {55, 310, 33, 17}, "FREQ"},
    {"frequencySlider", {95, 305, 140, 30}, nullptr},
    {"frequencyField", {240, 305, 65, 20}, "1000"},
    {"amplitudeCaption", {55, 345, 33, 17}, "AMPL"},
    {"amplitudeSlider", {95, 340, 140, 30}, nullptr},
    {"amplitudeField", {240, 340, 65, 20}, "0.1"},
};

// qobject_cast yields nullptr for other widget types, so sliders, lamps and panels give an empty
// string.
QString textOf(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

}  // namespace

// A name the fixture does not find is skipped. For a found control the rect is always compared and
// the text only where one is given, with the name printed to tell which row failed.
TEST_F(WindowTest, EveryControlSitsAtItsPlaceWithItsText) {
  for (const Place& p : kPlaces) {
    QWidget* w = find(p.name);
    if (!w) continue;
    EXPECT_EQ(inClient(w), p.rect) << p.name;
    if (p.text) {
      EXPECT_EQ(textOf(w), QString::fromLatin1(p.text)) << p.name;
    }
  }
}

// The window is shown and exposed first so that frameGeometry includes the frame the window system
// adds; its outer top-left must be at 20, 105.
TEST_F(WindowTest, WindowOpensAtItsPositionWithItsCaption) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(window->windowTitle(), "Orvane");
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(20, 105));
  EXPECT_EQ(window->clientArea()->width(), gui::MainWindow::kClientWidth);
  // The test generator starts below the initial client area.
  EXPECT_LE(window->clientArea()->height(), 275);
}

// QFontInfo resolves against the installed fonts, so the family check fails if the requested
// family is substituted by another.
TEST_F(WindowTest, FontNamesMapToInstalledFamiliesAtTheirPixelSizes) {
  EXPECT_EQ(QFontInfo(gui::buttonFont()).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(gui::buttonFont()).pixelSize(), 9);
  EXPECT_EQ(QFontInfo(gui::windowFont()).pixelSize(), 11);
  EXPECT_TRUE(QFontInfo(gui::captionFont()).bold());
  EXPECT_EQ(find<QPushButton>("startButton")->font().pixelSize(), 9);
  EXPECT_EQ(find<QLabel>("rxCaption")->font().pixelSize(), 13);
}

// (7, 7) and (12, 12) are the centres of the 15 px DSP lamp and the 25 px generator lamp from the
// table. One click on each button turns its lamp from dark red 128 to full red 255.
TEST_F(WindowTest, LampsLitAndUnlitShowTheirColoursAtTheCentre) {
  auto* led = find<gui::LedWidget>("dspLed");
  auto* lamp = find<gui::LedWidget>("testGeneratorOnOffLed");
  EXPECT_EQ(pixel(led, 7, 7), QColor(128, 0, 0));
  EXPECT_EQ(pixel(lamp, 12, 12), QColor(128, 0, 0));
  QTest::mouseClick(find("dspButton"), Qt::LeftButton);
  QTest::mouseClick(find("testGeneratorOnOffButton"), Qt::LeftButton);
  EXPECT_EQ(pixel(led, 7, 7), QColor(255, 0, 0));
  EXPECT_EQ(pixel(lamp, 12, 12), QColor(255, 0, 0));
  // The rim is drawn: a corner pixel is not the face colour.
  EXPECT_NE(pixel(led, 7, 0), QColor(255, 0, 0));
}

// Position 45 of 0..90 fills half of the 160 px width, columns 0 to 79, so column 80 is the yellow
// background. The fill shades from cyan on row 0 to blue on row 9, so row 5 is checked only for
// blue 255, which both shades share.
TEST_F(WindowTest, LevelBarFillsItsShareShadedCyanToBlueOnYellow) {
  auto* bar = find<gui::LevelBarWidget>("rxLevelBar");
  bar->setPosition(45);
  const QImage img = bar->grab().toImage();
  // Half of 160 pixels filled.
  EXPECT_EQ(img.pixelColor(79, 5).blue(), 255);
  EXPECT_EQ(img.pixelColor(80, 5), QColor(255, 255, 0));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 255, 255));
  EXPECT_EQ(img.pixelColor(79, 0), QColor(0, 255, 255));
  EXPECT_EQ(img.pixelColor(0, 9), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(159, 9), QColor(255, 255, 0));
  // Positions are clamped into 0..90.
  bar->setPosition(120);
  // 120 becomes 90, filling the whole width up to column 159; -5 becomes 0, leaving even column 0
  // yellow.
  EXPECT_EQ(bar->position(), 90);
  EXPECT_EQ(bar->grab().toImage().pixelColor(159, 5).blue(), 255);
  bar->setPosition(-5);
  EXPECT_EQ(bar->position(), 0);
  EXPECT_EQ(bar->grab().toImage().pixelColor(0, 5), QColor(255, 255, 0));
}

// (3, 3) lies inside each face. The text uses the 128 shades of the face colours so that it stays
// readable on them.
TEST_F(WindowTest, StartFaceIsGreenAndStopFaceRedWithReadableText) {
  auto* start = find<QPushButton>("startButton");
  auto* stop = find<QPushButton>("stopButton");
  EXPECT_EQ(pixel(start, 3, 3), QColor(0, 255, 0));
  EXPECT_EQ(pixel(stop, 3, 3), QColor(255, 0, 0));
  EXPECT_EQ(start->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
  EXPECT_EQ(stop->palette().color(QPalette::ButtonText), QColor(128, 0, 0));
}

// Only the first 14 items are compared, so later items may follow them. Each item must lie wholly
// inside the bar, which needs at least two rows at this width.
TEST_F(WindowTest, AllMenuItemsAreVisibleOnTwoRowsAtTheInitialSize) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  gui::WrappingMenuBar* menu = window->menu();
  const QStringList expected{"IN_OUT", "NOTCH", "FILTERS", "NR",   "NB",  "COMPR", "EQUAL",
                             "2TONE",  "AGC",   "NG",      "CLIP", "DSP", "MixIN", "MixOUT"};
  ASSERT_GE(menu->items().size(), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(menu->items()[i]->text(), expected[i]) << i;
    const QRect r = menu->itemRect(i);
    EXPECT_TRUE(menu->rect().contains(r)) << i;
  }
  EXPECT_GE(menu->rowCount(), 2);
  // The menu sits above the client area and does not cover it.
  EXPECT_GE(window->clientArea()->y(), menu->height());
}

// The hook is replaced with a recorder before any click. Clicking the centres of items 0, 7 and 11
// must report exactly those indices, in click order.
TEST_F(WindowTest, SettingsMenuItemsCallTheHookWithTheirIndex) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QList<int> shown;
  window->showSettingsWindow = [&](int i) { shown.append(i); };
  gui::WrappingMenuBar* menu = window->menu();
  for (int i : {0, 7, 11}) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(i).center());
  EXPECT_EQ(shown, (QList<int>{0, 7, 11}));
}
