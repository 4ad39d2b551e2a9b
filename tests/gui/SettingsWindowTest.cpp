// The twelve settings windows, read from the widgets: where every control
// sits, and what sliders, fields and the limiter's switch do to the models.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <string>
#include <vector>

#include "gui/LedWidget.h"
#include "gui/SettingsWindow.h"
#include "gui/WindowFixture.h"
#include "support/Signals.h"

namespace orv::test {
namespace {

struct R {
  int x, y, w, h;
};
struct Control {
  const char* key;  // the setting's key: object names key + "Slider" / "Entry"
  R slider, entry;
};
struct Text {
  const char* text;
  R box;
};
struct Expected {
  int menuIndex;
  const char* caption;
  int outerWidth, outerHeight;
  std::vector<Text> labels;  // every label and title of the window
  std::vector<Control> controls;
};

// The windows as drawn: caption, outer size, every text and its rectangle,
// every slider and entry rectangle, in client-area pixels.
const std::vector<Expected>& expectedWindows() {
  static const std::vector<Expected> windows = {
      {0,
       "IN_OUT",
       315,
       223,
       {{"RX GAIN", {110, 5, 57, 20}},
        {"TX GAIN", {110, 95, 56, 20}},
        {"INPUT", {10, 35, 37, 17}},
        {"OUTPUT", {5, 65, 49, 17}},
        {"INPUT", {10, 125, 37, 17}},
        {"OUTPUT", {5, 160, 49, 17}}},
       {{"RXin", {55, 30, 180, 30}, {240, 30, 55, 20}},
        {"RXout", {55, 60, 180, 30}, {240, 60, 55, 20}},
        {"TXin", {55, 120, 180, 30}, {240, 120, 55, 20}},
        {"TXout", {55, 155, 180, 30}, {240, 155, 55, 20}}}},
      {1,
       "NOTCH",
       313,
       131,
       {{"ORDER", {10, 10, 43, 17}}, {"MU", {10, 40, 21, 17}}, {"DELAY", {10, 70, 39, 17}}},
       {{"Order", {55, 5, 180, 30}, {240, 5, 55, 20}},
        {"Mu", {55, 35, 180, 30}, {240, 35, 55, 20}},
        {"Delay", {55, 65, 180, 30}, {240, 65, 55, 20}}}},
      {2,
       "FILTERS",
       317,
       289,
       {{"RX FREQ (Hz)", {110, 5, 89, 20}},
        {"TX FREQ (Hz)", {110, 160, 88, 20}},
        {"CWmin", {10, 35, 38, 17}},
        {"CWmax", {10, 65, 41, 17}},
        {"SSBmin", {10, 95, 41, 17}},
        {"SSBmax", {10, 130, 44, 17}},
        {"TXmin", {10, 190, 34, 17}},
        {"Txmax", {10, 225, 35, 17}}},
       {{"CWmin", {55, 30, 180, 30}, {240, 30, 55, 20}},
        {"CWmax", {55, 60, 180, 30}, {240, 60, 55, 20}},
        {"SSBmin", {55, 90, 180, 30}, {240, 90, 55, 20}},
        {"SSBmax", {55, 125, 180, 30}, {240, 125, 55, 20}},
        {"TXmin", {55, 185, 180, 30}, {240, 185, 55, 20}},
        {"TXmax", {55, 220, 180, 30}, {240, 220, 55, 20}}}},
      {3,
       "NOISE REDUCION",
       315,
       197,
       {{"ORDER", {10, 10, 43, 17}},
        {"MU", {10, 40, 21, 17}},
        {"DELAY", {10, 70, 39, 17}},
        {"RED. dB", {10, 135, 45, 17}}},
       {{"Order", {55, 5, 180, 30}, {240, 5, 55, 20}},
        {"Mu", {55, 35, 180, 30}, {240, 35, 55, 20}},
        {"Delay", {55, 65, 180, 30}, {240, 65, 55, 20}},
        {"Reduction", {55, 130, 180, 30}, {240, 130, 55, 20}}}},
      {4,
       "NOISE BLANKER",
       315,
       77,
       {{"NB LEVEL", {10, 10, 55, 17}}},
       {{"NBLevel", {65, 5, 170, 30}, {240, 5, 55, 20}}}},
      {5,
       "COMPRESSOR",
       280,
       139,
       {{"Treshold (%)", {20, 5, 62, 17}},
        {"Slope (%)", {20, 25, 48, 17}},
        {"Attach (ms)", {20, 45, 57, 17}},
        {"Release (ms)", {20, 65, 60, 17}},
        {"Gain (0.2..5)", {20, 85, 62, 17}}},
       {{"Tresh", {75, 5, 100, 10}, {210, 5, 50, 15}},
        {"Slope", {75, 25, 100, 10}, {210, 25, 50, 15}},
        {"Attach", {75, 45, 100, 10}, {210, 45, 50, 15}},
        {"Release", {75, 65, 100, 10}, {210, 65, 50, 15}},
        {"Gain", {75, 85, 100, 10}, {210, 85, 50, 15}}}},
      {6,
       "EQUALISER",
       286,
       254,
       {{"100Hz", {10, 195, 36, 17}},
        {"200Hz", {50, 195, 36, 17}},
        {"400Hz", {90, 195, 36, 17}},
        {"800Hz", {130, 195, 36, 17}},
        {"1.6kHz", {170, 195, 36, 17}},
        {"3.2kHz", {210, 195, 38, 17}},
        {"20dB", {245, 35, 29, 17}},
        {"10dB", {245, 70, 29, 17}},
        {"0", {245, 105, 10, 17}},
        {"-10dB", {245, 140, 32, 17}},
        {"-20dB", {245, 175, 32, 17}}},
       {{"k1", {15, 30, 25, 160}, {15, 10, 25, 20}},
        {"k2", {55, 30, 25, 160}, {55, 10, 25, 20}},
        {"k3", {95, 30, 25, 160}, {95, 10, 25, 20}},
        {"k4", {135, 30, 25, 160}, {135, 10, 25, 20}},
        {"k5", {175, 30, 25, 160}, {175, 10, 25, 20}},
        {"k6", {210, 30, 25, 160}, {210, 10, 25, 20}}}},
      {7,
       "2 TONE GEN",
       315,
       140,
       {{"TONE1", {10, 10, 40, 17}}, {"TONE2", {10, 45, 40, 17}}, {"AMPL", {10, 80, 33, 17}}},
       {{"Tone1", {55, 5, 180, 30}, {240, 5, 55, 20}},
        {"Tone2", {55, 40, 180, 30}, {240, 40, 55, 20}},
        {"Ampl", {55, 75, 180, 30}, {240, 75, 55, 20}}}},
      {8,
       "AGC",
       313,
       100,
       {{"AGC TIME,s", {5, 10, 63, 17}}, {"AGC LEVEL", {5, 40, 62, 17}}},
       {{"AGCTime", {70, 5, 165, 30}, {245, 5, 55, 20}}, {"AGCLevel", {70, 35, 165, 30}, {245, 35, 55, 20}}}},
      {9,
       "NOISE GATE",
       315,
       77,
       {{"NG LEVEL", {10, 10, 55, 17}}},
       {{"NGLevel", {65, 5, 170, 30}, {240, 5, 55, 20}}}},
      {10,
       "LIMITER",
       315,
       211,
       {{"7 CHANEL LIMITER", {90, 5, 102, 17}},
        {"PHASE LIMITER", {75, 90, 86, 17}},
        {"LIM LEVEL", {10, 30, 58, 17}},
        {"LIM GAIN", {10, 60, 51, 17}},
        {"PH LEVEL", {10, 120, 58, 17}},
        {"PH GAIN", {10, 150, 51, 17}}},
       {{"CLLevel", {65, 25, 170, 30}, {240, 25, 55, 20}},
        {"CLGain", {65, 55, 170, 30}, {240, 55, 55, 20}},
        {"PhLim", {65, 115, 170, 30}, {240, 115, 55, 20}},
        {"PhLimGain", {65, 145, 170, 30}, {240, 145, 55, 20}}}},
      {11,
       "DSP",
       315,
       104,
       {{"RX LEVEL", {10, 10, 55, 17}}, {"TX LEVEL", {10, 40, 55, 17}}},
       {{"RXLevel", {65, 5, 170, 30}, {240, 5, 55, 20}}, {"TXLevel", {65, 35, 170, 30}, {240, 35, 55, 20}}}},
  };
  return windows;
}

QRect q(const R& r) { return QRect(r.x, r.y, r.w, r.h); }

class SettingsWindowTest : public WindowTest {
 protected:
  gui::SettingsWindow* settingsWindow(int menuIndex) {
    auto* w = window->findChild<gui::SettingsWindow*>(QStringLiteral("settingsWindow%1").arg(menuIndex));
    EXPECT_NE(w, nullptr) << menuIndex;
    return w;
  }
  template <class W>
  W* in(QWidget* parent, const QString& name) {
    W* w = parent->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QLineEdit* entry(int menuIndex, const char* key) {
    return in<QLineEdit>(settingsWindow(menuIndex), QString::fromLatin1(key) + "Entry");
  }
  QSlider* slider(int menuIndex, const char* key) {
    return in<QSlider>(settingsWindow(menuIndex), QString::fromLatin1(key) + "Slider");
  }
  // Types into a field as a user does: the whole text selected first.
  static void retype(QLineEdit* e, const char* text) {
    e->setFocus();
    e->selectAll();
    if (*text == '\0') {
      QTest::keyClick(e, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(e, QString::fromLatin1(text));
    }
  }
};

TEST_F(SettingsWindowTest, EveryWindowHasItsCaptionSizeAndControlsInPlace) {
  for (const Expected& e : expectedWindows()) {
    SCOPED_TRACE(e.caption);
    gui::SettingsWindow* w = settingsWindow(e.menuIndex);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString::fromLatin1(e.caption));
    // The outer size less a classic frame (4 px each side, 19 px caption).
    EXPECT_EQ(w->size(), QSize(e.outerWidth - 8, e.outerHeight - 27));

    const QList<QLabel*> labels = w->findChildren<QLabel*>();
    EXPECT_EQ(labels.size(), static_cast<qsizetype>(e.labels.size()));
    for (const Text& t : e.labels) {
      // A text wider than its box (the compressor's) widens its label
      // rather than being cut.
      const bool found = std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
        const QRect g = l->geometry(), box = q(t.box);
        return l->text() == QString::fromLatin1(t.text) && g.topLeft() == box.topLeft() &&
               g.height() == box.height() && g.width() == std::max(box.width(), l->sizeHint().width());
      });
      EXPECT_TRUE(found) << t.text;
    }
    EXPECT_EQ(w->findChildren<QSlider*>().size(), static_cast<qsizetype>(e.controls.size()));
    EXPECT_EQ(w->findChildren<QLineEdit*>().size(), static_cast<qsizetype>(e.controls.size()));
    for (const Control& c : e.controls) {
      QSlider* s = slider(e.menuIndex, c.key);
      QLineEdit* f = entry(e.menuIndex, c.key);
      ASSERT_TRUE(s && f) << c.key;
      EXPECT_EQ(s->geometry(), q(c.slider)) << c.key;
      EXPECT_EQ(f->geometry(), q(c.entry)) << c.key;
      EXPECT_EQ(s->orientation(), e.menuIndex == 6 ? Qt::Vertical : Qt::Horizontal) << c.key;
    }
  }
  // The limiter's switch: the ON/OFF button and its lamp.
  QWidget* limiter = settingsWindow(10);
  EXPECT_EQ(in<QPushButton>(limiter, "PhLimONButton")->geometry(), QRect(175, 85, 55, 20));
  EXPECT_EQ(in<QPushButton>(limiter, "PhLimONButton")->text(), "ON/OFF");
  EXPECT_EQ(in<gui::LedWidget>(limiter, "PhLimONLed")->geometry(), QRect(245, 80, 25, 25));
  // The noise reduction's mode switch, between the predictor's rows and the
  // spectral mode's reduction; its button toggles the mode.
  QWidget* nr = settingsWindow(3);
  QPushButton* mode = in<QPushButton>(nr, "ModeButton");
  EXPECT_EQ(mode->geometry(), QRect(55, 100, 70, 20));
  EXPECT_EQ(mode->text(), "SPECTRAL");
  EXPECT_EQ(in<gui::LedWidget>(nr, "ModeLed")->geometry(), QRect(130, 97, 25, 25));
  EXPECT_FALSE(system->settings()[SettingKey::NrMode].switchOn());
  mode->click();
  EXPECT_TRUE(system->settings()[SettingKey::NrMode].switchOn());
}

TEST_F(SettingsWindowTest, AWindowShownTwiceIsOneWindowInFrontAndComesBackAsItWasLeft) {
  system->startUp(IniFile::parse("[Equaliser]\nk2=7\n"));
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->showSettingsWindow(1);
  window->showSettingsWindow(1);
  int notches = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) notches += w->isVisible() && w->windowTitle() == "NOTCH";
  EXPECT_EQ(notches, 1);
  EXPECT_TRUE(QTest::qWaitForWindowActive(settingsWindow(1)));
  // Closing it gives the focus back to the window that had it.
  settingsWindow(1)->close();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));

  window->showSettingsWindow(6);
  gui::SettingsWindow* eq = settingsWindow(6);
  eq->move(eq->pos() + QPoint(30, 20));
  const QPoint place = eq->pos();
  EXPECT_EQ(entry(6, "k2")->text(), "7");
  EXPECT_EQ(system->settings()[SettingKey::k2].position(), 13);
  eq->close();
  EXPECT_FALSE(eq->isVisible());
  window->showSettingsWindow(6);
  EXPECT_TRUE(eq->isVisible());
  EXPECT_EQ(eq->pos(), place);
  EXPECT_EQ(entry(6, "k2")->text(), "7");
  EXPECT_EQ(system->settings()[SettingKey::k2].position(), 13);
}

// +20 dB at the top, -20 dB at the bottom, and the groove filled from the
// bottom up to the thumb: a band at +20 dB is a full groove.
TEST_F(SettingsWindowTest, EqualiserSlidersFillFromTheBottomWithTheGainAtTheTop) {
  system->startUp(IniFile::parse("[Equaliser]\nk1=20\nk6=-20\n"));
  window->showSettingsWindow(6);
  QSlider* top = slider(6, "k1");
  QSlider* bottom = slider(6, "k6");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow(6)));
  const QColor fill = top->palette().color(QPalette::Highlight);
  // The groove's middle, as the style lays it out (beside the tick marks).
  QStyleOptionSlider opt;
  opt.initFrom(top);
  opt.orientation = Qt::Vertical;
  opt.tickPosition = top->tickPosition();
  const int grooveX =
      top->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, top).center().x();
  const auto isFill = [&](QSlider* s, int y) {
    const QColor c = pixel(s, grooveX, y);
    return std::abs(c.hue() - fill.hue()) < 20 && c.saturation() > 80;
  };
  // The groove just above the bottom end, and just below the top end.
  const int low = top->height() - 12, high = 12;
  EXPECT_TRUE(isFill(top, low));       // +20 dB: filled all the way up
  EXPECT_FALSE(isFill(bottom, high));  // -20 dB: empty above the thumb at the bottom
  EXPECT_FALSE(isFill(bottom, top->height() / 2));

  // The up key raises the band's gain.
  bottom->setFocus();
  QTest::keyClick(bottom, Qt::Key_Up);
  EXPECT_EQ(system->settings()[SettingKey::k6].position(), 39);
  EXPECT_EQ(entry(6, "k6")->text(), "-19");
}

TEST_F(SettingsWindowTest, EntryFieldsTakeNumbersKeepPendingTextAndRefuseTheRest) {
  system->startUp(IniFile{});
  window->showSettingsWindow(1);
  QLineEdit* order = entry(1, "Order");
  const auto stored = [&] { return system->settings().stored(SettingKey::NotchOrder); };

  retype(order, "12");
  EXPECT_EQ(stored(), StoredValue::ofInteger(12));
  QTest::keyClicks(order, "a");  // a letter after 12
  EXPECT_EQ(order->text(), "12");
  EXPECT_EQ(order->cursorPosition(), 2);
  order->setCursorPosition(1);
  QTest::keyClicks(order, "x");  // refused in the middle: the caret stays where it was
  EXPECT_EQ(order->text(), "12");
  EXPECT_EQ(order->cursorPosition(), 1);
  retype(order, "-");  // a lone minus stays, with no effect
  EXPECT_EQ(order->text(), "-");
  EXPECT_EQ(stored(), StoredValue::ofInteger(12));
  retype(order, "");  // deleting all text shows 0, selected: the next digit replaces it
  EXPECT_EQ(order->text(), "0");
  EXPECT_EQ(order->selectedText(), "0");
  EXPECT_EQ(stored(), StoredValue::ofInteger(12));
  QTest::keyClicks(order, "7");
  EXPECT_EQ(order->text(), "7");
  EXPECT_EQ(stored(), StoredValue::ofInteger(7));
  EXPECT_EQ(system->settings()[SettingKey::NotchOrder].position(), 7);
  EXPECT_EQ(slider(1, "Order")->value(), 7);

  for (const char* hex : {"$1F", "0x1f"}) {
    retype(order, "0");
    retype(order, hex);
    EXPECT_EQ(stored(), StoredValue::ofInteger(31)) << hex;
  }

  window->showSettingsWindow(0);
  QLineEdit* rxIn = entry(0, "RXin");
  retype(rxIn, "2.5e1");
  EXPECT_EQ(system->settings().stored(SettingKey::RXin), StoredValue::ofReal(25));
  retype(rxIn, "0,5");  // a decimal comma
  EXPECT_EQ(system->settings().stored(SettingKey::RXin), StoredValue::ofReal(0.5));
  EXPECT_EQ(slider(0, "RXin")->value(), 50);
  retype(rxIn, "2.5e1");
  retype(rxIn, ".");  // a lone point stays without an event
  EXPECT_EQ(rxIn->text(), ".");
  EXPECT_EQ(system->settings().stored(SettingKey::RXin), StoredValue::ofReal(25));
}

// The fields of AGC, NG and LIMITER only show their slider's value: they
// refuse typing and have the window's face, not a field's white.
TEST_F(SettingsWindowTest, DisplayOnlyFieldsRefuseTypingAndLookReadOnly) {
  system->startUp(IniFile{});
  const struct {
    int menuIndex;
    const char* key;
  } fields[] = {{8, "AGCTime"}, {8, "AGCLevel"}, {9, "NGLevel"},   {10, "CLLevel"},
                {10, "CLGain"}, {10, "PhLim"},   {10, "PhLimGain"}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.key);
    window->showSettingsWindow(f.menuIndex);
    QLineEdit* e = entry(f.menuIndex, f.key);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow(f.menuIndex)));
    const QString before = e->text();
    retype(e, "3");
    EXPECT_EQ(e->text(), before);
    EXPECT_TRUE(e->isReadOnly());
    const QColor face = settingsWindow(f.menuIndex)->palette().color(QPalette::Window);
    EXPECT_EQ(pixel(e, e->width() - 4, e->height() / 2), face);
  }
  // An editable field keeps a field's white.
  window->showSettingsWindow(0);
  QLineEdit* rxIn = entry(0, "RXin");
  EXPECT_EQ(pixel(rxIn, rxIn->width() - 4, rxIn->height() / 2), rxIn->palette().color(QPalette::Base));
  EXPECT_NE(rxIn->palette().color(QPalette::Base), settingsWindow(0)->palette().color(QPalette::Window));
}

TEST_F(SettingsWindowTest, ATypedNumberMovesTheSliderIsHeardInTheNextBlockAndTheLeftFieldShowsItsEffect) {
  system->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2700\n"));
  window->show();
  window->showSettingsWindow(0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(settingsWindow(0)));
  long n = 0;
  auto blockRms = [&] {
    fillTone(system->sampleBuffer(), 0, 1000, 10000, n);
    system->runBlock();
    return rms(system->sampleBuffer(), 0);
  };
  for (int b = 0; b < 3; ++b) blockRms();
  const double full = blockRms();

  QLineEdit* rxIn = entry(0, "RXin");
  retype(rxIn, "0.5");
  EXPECT_EQ(slider(0, "RXin")->value(), 50);
  EXPECT_NEAR(blockRms() / full, 0.5, 0.02);

  retype(rxIn, "5");  // beyond the slider's end: the gain is 1, the field shows 5 while typed in
  EXPECT_EQ(slider(0, "RXin")->value(), 100);
  EXPECT_EQ(rxIn->text(), "5");
  EXPECT_NEAR(blockRms() / full, 1.0, 0.02);
  slider(0, "RXin")->setFocus();  // leaving the field shows the value in effect
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rxIn->hasFocus(); }));
  EXPECT_EQ(rxIn->text(), "1");
}

// The compressor's labels reach under its thin sliders: each is drawn over
// its slider's end with its whole text, and every slider has its tick marks.
TEST_F(SettingsWindowTest, CompressorLabelsAreReadableOverItsThinSlidersWhichCarryTickMarks) {
  QWidget* comp = settingsWindow(5);
  const QObjectList stacking = comp->children();  // later is drawn above
  for (SettingKey key : {SettingKey::Threshold, SettingKey::Slope, SettingKey::Attack, SettingKey::Release,
                         SettingKey::Gain}) {
    const QString name = QString::fromLatin1(settingSpec(key).key.data(), settingSpec(key).key.size());
    SCOPED_TRACE(name.toStdString());
    auto* label = in<QLabel>(comp, name + "Label");
    auto* s = in<QSlider>(comp, name + "Slider");
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GT(stacking.indexOf(label), stacking.indexOf(s));
    EXPECT_EQ(s->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(s->tickInterval(), settingSpec(key).tick);
  }
}

TEST_F(SettingsWindowTest, SlidersReportEveryPositionTheUserLeavesThemAt) {
  system->startUp(IniFile{});
  window->showSettingsWindow(2);
  std::vector<std::int32_t> reported;
  auto record = [&](TData& d) { reported.push_back(d.toInt()); };
  system->settings().window(SettingsOwner::FiltersWindow).event(kRxFiltersChanged) =
      EventLink::toCallable(record);
  QSlider* ssbMax = slider(2, "SSBmax");
  QLineEdit* field = entry(2, "SSBmax");

  // A drag: every intermediate position, then the release once more; the
  // field follows each.
  ssbMax->setSliderDown(true);
  for (int p = 1000; p <= 1004; ++p) {
    ssbMax->setSliderPosition(p);
    EXPECT_EQ(field->text(), QString::number(p));
  }
  ssbMax->setSliderDown(false);
  EXPECT_EQ(reported, (std::vector<std::int32_t>{1000, 1001, 1002, 1003, 1004, 1004}));

  // One event per key or page step.
  reported.clear();
  ssbMax->setFocus();
  QTest::keyClick(ssbMax, Qt::Key_Right);
  QTest::keyClick(ssbMax, Qt::Key_PageUp);
  EXPECT_EQ(reported, (std::vector<std::int32_t>{1005, 1505}));
  EXPECT_EQ(system->settings()[SettingKey::SSBmax].position(), 1505);
}

TEST_F(SettingsWindowTest, OnOffTwiceRestoresTheLampAndTheSetting) {
  system->startUp(IniFile::parse("[CLIP]\nPhLimON=2\n"));
  window->showSettingsWindow(10);
  QWidget* limiter = settingsWindow(10);
  auto* button = in<QPushButton>(limiter, "PhLimONButton");
  auto* lamp = in<gui::LedWidget>(limiter, "PhLimONLed");
  EXPECT_FALSE(lamp->isOn());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(lamp->isOn());
  EXPECT_EQ(system->settings()[SettingKey::PhLimON].blockValue().toInt(), 1);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(lamp->isOn());
  EXPECT_EQ(system->settings()[SettingKey::PhLimON].blockValue().toInt(), 0);
}

TEST_F(SettingsWindowTest, AcrossARestartTheWindowsShowWhatTheFileHeldAsLoaded) {
  system->startUp(
      IniFile::parse("[NOTCH]\nOrder=75\n[IN_OUT]\nRXin=0.333\n[Equaliser]\nk3=-25\n[CLIP]\nPhLimON=2\n"));
  // The windows learn of the load through the models' view revisions.
  for (int i = 0; i < static_cast<int>(kSettingsWindowCount); ++i) {
    window->showSettingsWindow(i);
    for (QLineEdit* e : settingsWindow(i)->findChildren<QLineEdit*>()) {
      EXPECT_NE(e->text(), "MIC VOL") << e->objectName().toStdString();
    }
  }
  EXPECT_EQ(slider(1, "Order")->value(), 50);
  EXPECT_EQ(entry(1, "Order")->text(), "50");
  EXPECT_EQ(slider(0, "RXin")->value(), 33);
  EXPECT_EQ(entry(0, "RXin")->text(), "0.33");
  EXPECT_EQ(entry(6, "k3")->text(), "-20");
  EXPECT_EQ(system->settings()[SettingKey::k3].position(), 40);
  EXPECT_FALSE(in<gui::LedWidget>(settingsWindow(10), "PhLimONLed")->isOn());

  window->hideSettingsWindows();
  IniFile written;
  system->exitFanOut(written);
  EXPECT_EQ(written.read("NOTCH", "Order"), "50");
  EXPECT_EQ(written.read("IN_OUT", "RXin"), "0.33");
  EXPECT_EQ(written.read("Equaliser", "k3"), "-20");
  EXPECT_EQ(written.read("CLIP", "PhLimON"), "2");
}

TEST_F(SettingsWindowTest, ASliderMovedBetweenBlocksIsHeardInTheNextBlock) {
  system->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\n[FILTERS]\nSSBmin=300\nSSBmax=2000\n"));
  window->showSettingsWindow(2);
  long n = 0;
  auto blockRms = [&] {
    fillTone(system->sampleBuffer(), 0, 2500, 10000, n);
    system->runBlock();
    return rms(system->sampleBuffer(), 0);
  };
  for (int b = 0; b < 3; ++b) blockRms();
  const double closed = blockRms();  // 2500 Hz lies above the 2000 Hz edge
  QSlider* ssbMax = slider(2, "SSBmax");
  ssbMax->setFocus();
  for (int step = 0; step < 2; ++step) QTest::keyClick(ssbMax, Qt::Key_PageUp);  // 3000 Hz
  ASSERT_EQ(system->settings()[SettingKey::SSBmax].blockValue().toInt(), 3000);
  blockRms();  // the block the redesign lands in
  const double open = blockRms();
  EXPECT_LT(closed, 1000);
  EXPECT_GT(open, 5000);

  // An AGC slider changes what the AGC reads; its field only shows.
  window->showSettingsWindow(8);
  QSlider* agcTime = slider(8, "AGCTime");
  agcTime->setFocus();
  QTest::keyClick(agcTime, Qt::Key_Right);
  EXPECT_EQ(system->settings()[SettingKey::AGCTime].position(), 2);
  EXPECT_DOUBLE_EQ(system->settings()[SettingKey::AGCTime].blockValue().toReal(), 0.1);
  EXPECT_EQ(entry(8, "AGCTime")->text(), "0.1");
}

}  // namespace
}  // namespace orv::test
