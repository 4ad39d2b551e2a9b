#include "gui/SettingsWindow.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <string>

#include "gui/ControlBindings.h"
#include "gui/FocusMarkedButton.h"
#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"
#include "gui/MainWindow.h"
#include "settings/Settings.h"

namespace orv::gui {

namespace {

constexpr int kTimerMs = 200;

QRect boxRect(const Box& b) { return QRect(b.x, b.y, b.width, b.height); }

QString name(SettingKey key, const char* role) {
  return QString::fromLatin1(settingSpec(key).key.data(), static_cast<int>(settingSpec(key).key.size())) +
         QLatin1String(role);
}

// A font of the window's family at a point size, in the pixels a 96 DPI
// screen gives it (8 pt = 11 px, 10 pt = 13 px).
QFont textFont(int points) {
  QFont f = windowFont();
  f.setPixelSize((points * 96 + 36) / 72);
  return f;
}

QLabel* label(QWidget* parent, const QString& objectName, const char* text, const Box& box, int points) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(objectName);
  l->setGeometry(boxRect(box));
  l->setFont(textFont(points));
  return l;
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsWindowModel& model, const WindowLayout& layout, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
  setObjectName(QStringLiteral("settingsWindow%1").arg(static_cast<int>(layout.owner)));
  setWindowTitle(QString::fromLatin1(layout.caption));
  setFont(windowFont());
  setAutoFillBackground(true);

  for (std::size_t i = 0; i < layout.texts.size(); ++i) {
    const TextSpec& t = layout.texts[i];
    label(this, QStringLiteral("text%1").arg(i), t.text, t.box, t.points);
  }
  rows_.reserve(layout.rows.size());
  for (const RowSpec& r : layout.rows) addRow(r);
  for (const SwitchRowSpec& s : layout.switches) addSwitch(s);

  // Created hidden; the window set places it.
  resize(layout.outerWidth - kFrameWidth, layout.outerHeight - kFrameHeight);

  // The tick only runs while the window is shown: a hidden window has
  // nothing to draw, and Show draws what moved meanwhile.
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, &SettingsWindow::refresh);
  refresh();
}

void SettingsWindow::addRow(const RowSpec& r) {
  const SettingSpec& spec = settingSpec(r.key);
  QLabel* caption = label(this, name(r.key, "Label"), r.label, r.labelBox, 8);

  auto* slider = new QSlider(spec.vertical ? Qt::Vertical : Qt::Horizontal, this);
  slider->setObjectName(name(r.key, "Slider"));
  slider->setGeometry(boxRect(r.slider));
  slider->setRange(spec.minimum, spec.maximum);
  slider->setTickInterval(spec.tick);
  slider->setPageStep(spec.tick);
  // Ticks below (right of a vertical slider), on the compressor's thin
  // sliders too.
  slider->setTickPosition(QSlider::TicksBelow);
  // The compressor's labels reach under its sliders' left ends, and some of
  // their texts are wider than their boxes: such a label is widened to its
  // text and drawn over the slider's end (it has no background of its own),
  // so every word can be read.
  caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
  caption->raise();
  // The equaliser's position 0 (+20 dB) is at the top, and the groove fills
  // from the bottom up to the thumb, as a level does.
  if (spec.vertical) mirrorSlider(slider);

  auto* entry = new QLineEdit(this);
  entry->setObjectName(name(r.key, "Entry"));
  entry->setGeometry(boxRect(r.entry));
  if (displayOnly(spec)) {
    // A field that only shows its slider's value takes no typing and looks
    // it: the window's face instead of the white of a field.
    entry->setReadOnly(true);
    QPalette p = entry->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    entry->setPalette(p);
  }

  rows_.push_back({indexInWindow(r.key), slider, entry});
  bind(rows_.back());
}

void SettingsWindow::addSwitch(const SwitchRowSpec& s) {
  auto* button = new FocusMarkedButton(QString::fromLatin1(s.button), this);
  button->setObjectName(name(s.key, "Button"));
  button->setGeometry(boxRect(s.buttonBox));
  auto* lamp = new LedWidget(this);
  lamp->setObjectName(name(s.key, "Led"));
  lamp->setGeometry(boxRect(s.lamp));
  const std::size_t index = indexInWindow(s.key);
  switches_.push_back({index, button, lamp});
  connect(button, &QPushButton::clicked, this, [this, index] {
    model_.toggleSwitch(index);
    refresh();
  });
}

SettingsWindow::~SettingsWindow() {
  // The base destructor closes the window, and a field that loses the focus
  // then would report its edit to a window that is no longer one: a window
  // being destroyed hears nothing from its fields.
  for (const Row& row : rows_) row.entry->disconnect(this);
}

void SettingsWindow::bind(const Row& row) {
  const std::size_t index = row.index;
  bindSlider(row.slider, this, [this, index](int position) {
    model_.setPosition(index, position);
    refresh();
  });
  bindEntry(row.entry, this,
            {[this, index](const std::string& text) { return model_.typeEntry(index, text); },
             [this, index] { return model_.setting(index).shownText(); },
             [this, index] { model_.leaveEntry(index); }, [this] { refresh(); }});
}

void SettingsWindow::refresh() {
  if (!drawn_.moved(model_.revision())) return;
  for (const Row& row : rows_) {
    showPosition(row.slider, model_.setting(row.index).position());
    showEntryText(row.entry, model_.setting(row.index).shownText());
  }
  for (SwitchRow& s : switches_) s.lamp->setOn(model_.setting(s.index).switchOn());
}

void SettingsWindow::showWindow() {
  if (!isVisible()) previous_ = QApplication::activeWindow();
  refresh();
  show();
  raise();
  activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
  timer_->start();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
  if (event->spontaneous()) return;  // minimised: the desktop decides
  if (previous_ && previous_ != this && previous_->isVisible()) previous_->activateWindow();
  previous_ = nullptr;
}

SettingsWindows::SettingsWindows(Settings& settings, MainWindow& mainWindow)
    : QObject(&mainWindow), mainWindow_(mainWindow) {
  for (const WindowLayout& layout : settingsWindowLayouts()) {
    windows_[static_cast<std::size_t>(layout.owner)] =
        new SettingsWindow(settings.window(layout.owner), layout, &mainWindow);
  }
  cascade();
  mainWindow.showSettingsWindow = [this](int menuIndex) { show(menuIndex); };
  mainWindow.hideSettingsWindows = [this] { hideAll(); };
}

namespace {

std::string_view placeName(const SettingsWindow* w,
                           const std::array<SettingsWindow*, kSettingsWindowCount>& all) {
  const auto index = static_cast<std::size_t>(std::find(all.begin(), all.end(), w) - all.begin());
  return kWindowSpecs[index].section;
}

}  // namespace

void SettingsWindows::cascade() {
  // In menu order, down and to the right from beside the main window (or
  // from the screen's top-left corner when there is no room beside it).
  const QList<QRect> screens = availableScreens();
  if (screens.isEmpty()) return;
  const QRect main = mainWindow_.frameGeometry();
  QRect screen = screens.front();
  for (const QRect& s : screens)
    if (s.contains(main.center())) screen = s;
  QSize widest;
  for (const SettingsWindow* w : windows_) widest = widest.expandedTo(w->size().grownBy(frameMargins(w)));
  QPoint origin(main.right() + 1 + 16, main.top());
  if (origin.x() + widest.width() > screen.right() + 1) origin = screen.topLeft() + QPoint(16, 16);
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    SettingsWindow* w = windows_[i];
    w->move(cascadePlace(static_cast<int>(i), w->size().grownBy(frameMargins(w)), origin, screen));
  }
}

void SettingsWindows::restorePlaces(const WindowPlaces& places) {
  cascade();
  const QList<QRect> screens = availableScreens();
  for (SettingsWindow* w : windows_) {
    const std::optional<QRect> place = places.place(placeName(w, windows_));
    if (!place) continue;
    // The size is the layout's; only a screen too small for it shrinks it.
    const QRect safe = keepOnScreens(QRect(place->topLeft(), w->size()), frameMargins(w), screens);
    w->resize(safe.size());
    w->move(safe.topLeft());
  }
}

void SettingsWindows::rememberPlaces(WindowPlaces& places) const {
  for (const SettingsWindow* w : windows_)
    places.remember(placeName(w, windows_), QRect(w->pos(), w->size()));
}

void SettingsWindows::hideAll() {
  for (SettingsWindow* w : windows_) w->hide();
}

}  // namespace orv::gui
