/*
 * Draws a menu bar as a plain widget whose items wrap onto extra rows when the bar is narrow. Each
 * item is a QAction with an optional mnemonic index into its text. layoutFor() computes the item
 * rectangles from the style's metrics at a given width, and every paint, hit test and size query
 * calls it anew. heightForWidth() and the size hints tell the layout how tall the rows make the
 * bar. An item is triggered by a press and a release over it. An application-wide event filter
 * watches Alt, F10 and Alt+letter in the bar's window; these switch a keyboard mode in which
 * arrows, Home, End, Enter and Escape move between and choose items, and leaving the mode gives
 * the focus back.
 */
#include "gui/WrappingMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace orv::gui {

WrappingMenuBar::WrappingMenuBar(QWidget* parent) : QWidget(parent) {
  // Mouse tracking lets the hover highlight follow the mouse with no button held.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // F10 and Alt go to whichever control of the window has the focus: the
  // bar looks at the keys of its own window before they arrive.
  qApp->installEventFilter(this);
}

void WrappingMenuBar::addItem(QAction* action, int mnemonic) {
  items_.append(action);
  mnemonics_.append(mnemonic);
  // A change in the action's text or enabled state can change item widths, so the bar is laid out
  // again and the layout asks for its height anew.
  connect(action, &QAction::changed, this, [this] { relayout(); });
  relayout();
}

QSize WrappingMenuBar::itemSize(int index) const {
  QStyleOptionMenuItem opt;
  opt.initFrom(this);
  opt.menuItemType = QStyleOptionMenuItem::Normal;
  opt.text = shownText(index);
  // The size comes from the shown text. The comment in shownText notes that the marked text is no
  // wider.
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, opt.text);
  return style()->sizeFromContents(QStyle::CT_MenuBarItem, &opt, text, this);
}

QList<QRect> WrappingMenuBar::layoutFor(int width) const {
  const int hMargin = style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, this);
  const int vMargin = style()->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, this);
  const int panel = style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this);
  const int spacing = style()->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, this);
  // The right limit is kept at least one pixel past the left, so a bar narrower than its margins
  // still places its items.
  const int left = hMargin + panel, right = std::max(width - hMargin - panel, left + 1);

  int rowHeight = 0;
  // Every row takes the height of the tallest item. For example, with widths 40, 50 and 60, no
  // spacing and room from 0 to 100, the third item starts a second row.
  for (int i = 0; i < items_.size(); ++i) rowHeight = std::max(rowHeight, itemSize(i).height());

  QList<QRect> rects;
  int x = left, y = vMargin + panel;
  for (int i = 0; i < items_.size(); ++i) {
    const QSize s = itemSize(i);
    // Wrap before an item that would cross the right edge, unless it is the
    // first of its row (a single item wider than the bar is clipped).
    if (x > left && x + s.width() > right) {
      x = left;
      y += rowHeight;
    }
    rects.append(QRect(x, y, s.width(), rowHeight));
    x += s.width() + spacing;
  }
  return rects;
}

int WrappingMenuBar::heightForWidth(int width) const {
  const int vMargin = style()->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, this);
  const int panel = style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this);
  const QList<QRect> rects = layoutFor(width);
  // A bar with no items still keeps one line of text height.
  const int bottom = rects.isEmpty() ? fontMetrics().height() : rects.last().bottom() + 1;
  return bottom + vMargin + panel;
}

QSize WrappingMenuBar::sizeHint() const {
  // One row wide enough for every item.
  const int hMargin = style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, this);
  const int panel = style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this);
  const int spacing = style()->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, this);
  int w = 2 * (hMargin + panel);
  for (int i = 0; i < items_.size(); ++i) w += itemSize(i).width() + (i > 0 ? spacing : 0);
  return {w, heightForWidth(w)};
}

QSize WrappingMenuBar::minimumSizeHint() const {
  // The widest item, on one row: the layout asks heightForWidth() for the
  // rows at its actual width and takes this height only as a floor.
  int w = 0;
  for (int i = 0; i < items_.size(); ++i) w = std::max(w, itemSize(i).width());
  // At the largest width every item fits on one row, so this is the one-row height.
  return {w, heightForWidth(QWIDGETSIZE_MAX)};
}

// value() gives an empty QRect for an index out of range.
QRect WrappingMenuBar::itemRect(int index) const { return layoutFor(width()).value(index); }

int WrappingMenuBar::rowCount() const {
  int rows = 0, lastY = -1;
  for (const QRect& r : layoutFor(width())) {
    // Items are placed row after row, so y only grows, and each new y starts a new row.
    if (r.y() != lastY) ++rows;
    lastY = r.y();
  }
  return rows;
}

void WrappingMenuBar::relayout() {
  updateGeometry();
  update();
}

int WrappingMenuBar::itemAt(const QPoint& p) const {
  const QList<QRect> rects = layoutFor(width());
  for (int i = 0; i < rects.size(); ++i) {
    // Disabled items are never hit, so they neither highlight nor trigger.
    if (rects[i].contains(p) && items_[i]->isEnabled()) return i;
  }
  return -1;
}

void WrappingMenuBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionMenuItem bg;
  bg.initFrom(this);
  bg.menuItemType = QStyleOptionMenuItem::EmptyArea;
  bg.rect = rect();
  style()->drawControl(QStyle::CE_MenuBarEmptyArea, &bg, &p, this);

  const QList<QRect> rects = layoutFor(width());
  for (int i = 0; i < items_.size(); ++i) {
    QStyleOptionMenuItem opt;
    opt.initFrom(this);
    opt.menuItemType = QStyleOptionMenuItem::Normal;
    opt.rect = rects.value(i);
    opt.text = shownText(i);
    opt.fontMetrics = fontMetrics();
    opt.state = QStyle::State_None;
    if (isEnabled() && items_[i]->isEnabled()) opt.state |= QStyle::State_Enabled;
    if (i == hovered_ || i == pressed_ || i == keyboardItem()) opt.state |= QStyle::State_Selected;
    // An item shows as sunken only while the pressed item is still under the mouse; dragging off
    // shows it raised.
    if (i == pressed_ && i == hovered_) opt.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_MenuBarItem, &opt, &p, this);
  }
}

void WrappingMenuBar::mouseMoveEvent(QMouseEvent* e) {
  const int i = itemAt(e->position().toPoint());
  if (i != hovered_) {
    hovered_ = i;
    update();
  }
}

void WrappingMenuBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Pressing outside every item sets both values to -1.
  pressed_ = hovered_ = itemAt(e->position().toPoint());
  update();
}

void WrappingMenuBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int i = itemAt(e->position().toPoint());
  const int was = pressed_;
  // The pressed state is cleared before trigger(), so the bar repaints raised even if the action
  // runs for some time.
  pressed_ = -1;
  update();
  // A click is a press and a release on the same item.
  if (i >= 0 && i == was) items_[i]->trigger();
}

void WrappingMenuBar::leaveEvent(QEvent*) {
  hovered_ = -1;
  update();
}

void WrappingMenuBar::resizeEvent(QResizeEvent*) { relayout(); }

QString WrappingMenuBar::shownText(int index) const {
  // The text as the style draws it: "&" escaped, and the mnemonic marked
  // only while it is to be underlined (the marked text is no wider).
  QString text = items_[index]->text();
  // Each '&' is doubled so the style draws it as itself. The mnemonic index counts characters of
  // the original text, so each earlier '&' moves it by two. For example, "R&D" with m = 2 becomes
  // "R&&&D", which marks the D.
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  const int m = mnemonics_[index];
  if (showsMnemonics() && m >= 0 && m < items_[index]->text().size()) {
    int at = 0;
    for (int i = 0; i < m; ++i) at += items_[index]->text()[i] == QLatin1Char('&') ? 2 : 1;
    text.insert(at, QLatin1Char('&'));
  }
  return text;
}

int WrappingMenuBar::itemForLetter(int key) const {
  // Compared in upper case. The first enabled item whose mnemonic character matches is the one
  // chosen.
  const QChar letter = QChar(key).toUpper();
  for (int i = 0; i < items_.size(); ++i) {
    const int m = mnemonics_[i];
    if (m >= 0 && m < items_[i]->text().size() && items_[i]->text()[m].toUpper() == letter &&
        items_[i]->isEnabled())
      return i;
  }
  return -1;
}

void WrappingMenuBar::enterKeyboard() {
  if (items_.isEmpty()) return;
  // The focused control is kept so leaveKeyboard can give the focus back to it.
  focusBefore_ = QApplication::focusWidget();
  keyboard_ = true;
  active_ = 0;
  setFocus(Qt::MenuBarFocusReason);
  update();
}

void WrappingMenuBar::leaveKeyboard(bool restoreFocus) {
  if (!keyboard_) return;
  keyboard_ = false;
  active_ = -1;
  update();
  // The focus is given back only while the bar still holds it. If there was no earlier widget, or
  // it was the bar itself, the focus is cleared instead.
  if (restoreFocus && hasFocus()) {
    if (focusBefore_ && focusBefore_ != this)
      focusBefore_->setFocus(Qt::MenuBarFocusReason);
    else
      clearFocus();
  }
  focusBefore_ = nullptr;
}

void WrappingMenuBar::choose(int index) {
  leaveKeyboard(true);
  // The Alt state is cleared as well, so the underlines go away before the action runs.
  altDown_ = false;
  update();
  if (index >= 0 && index < items_.size() && items_[index]->isEnabled()) items_[index]->trigger();
}

void WrappingMenuBar::moveActive(int step) {
  const int n = static_cast<int>(items_.size());
  for (int tries = 0; tries < n; ++tries) {
    // Adding n keeps the index from going negative: from 0 with step -1 it becomes n-1. After n
    // disabled items in a row, the loop stops where it began.
    active_ = (active_ + step + n) % n;
    if (items_[active_]->isEnabled()) break;
  }
  update();
}

void WrappingMenuBar::keyPressEvent(QKeyEvent* e) {
  if (!keyboard_) {
    QWidget::keyPressEvent(e);
    return;
  }
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      moveActive(-1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      moveActive(1);
      break;
    case Qt::Key_Home:
      // Starting from -1 makes the step land on item 0, or on the first enabled item after it.
      active_ = -1;
      moveActive(1);
      break;
    case Qt::Key_End:
      // Starting from 0, the step of -1 wraps to the last item.
      active_ = 0;
      moveActive(-1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      choose(active_);
      break;
    case Qt::Key_Escape:
      leaveKeyboard(true);
      break;
    default:
      // In keyboard mode a bare letter chooses an item. A key that matches no item goes to
      // QWidget's handler and is not accepted here.
      if (const int i = itemForLetter(e->key()); i >= 0)
        choose(i);
      else
        QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

void WrappingMenuBar::focusOutEvent(QFocusEvent* e) {
  // Another control or window took the focus: keyboard use ends there.
  if (keyboard_) {
    // The focus has already gone elsewhere, so it is not given back.
    keyboard_ = false;
    active_ = -1;
    focusBefore_ = nullptr;
    update();
  }
  QWidget::focusOutEvent(e);
}

bool WrappingMenuBar::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  // When the window loses activation the Alt state is dropped, so the underlines do not stay
  // shown.
  if (type == QEvent::WindowDeactivate && watched == window()) {
    altDown_ = altAlone_ = false;
    update();
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // Only the keys of this bar's window, and each key once (a key event
  // passes the filter again for every parent it propagates to).
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window()) return false;
  // A key event passes the filter again for each parent it propagates to. Only the pass aimed at
  // the focus widget counts.
  if (QWidget* f = QApplication::focusWidget(); f && f->window() == window() && target != f) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  const bool alt = key->key() == Qt::Key_Alt;
  if (type == QEvent::KeyRelease) {
    if (alt && !key->isAutoRepeat()) {
      // Alt pressed and released with no other key between them toggles keyboard mode; any other
      // key press clears altAlone_ first.
      const bool alone = altAlone_;
      altDown_ = altAlone_ = false;
      update();
      if (alone) {
        if (keyboard_)
          leaveKeyboard(true);
        else
          enterKeyboard();
      }
    }
    // Returning false lets the key go on to its widgets as usual.
    return false;
  }
  if (alt) {
    if (!key->isAutoRepeat()) {
      // Alt counts as alone only when no other modifier is held as it goes down.
      altDown_ = altAlone_ = (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
      update();
    }
    return false;
  }
  altAlone_ = false;
  if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
    if (keyboard_)
      leaveKeyboard(true);
    else
      enterKeyboard();
    // F10 is consumed, so the focused control never sees it.
    return true;
  }
  if (key->modifiers() == Qt::AltModifier) {
    // Alt+letter is consumed only when it matches an item; otherwise it goes on as usual.
    if (const int i = itemForLetter(key->key()); i >= 0) {
      choose(i);
      return true;
    }
  }
  return false;
}

void WrappingMenuBar::changeEvent(QEvent* e) {
  // A new font or style changes item sizes, so the rows are laid out again.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) relayout();
  QWidget::changeEvent(e);
}

}  // namespace orv::gui
