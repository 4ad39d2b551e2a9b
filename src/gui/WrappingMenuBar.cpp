#include "gui/WrappingMenuBar.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace orv::gui {

WrappingMenuBar::WrappingMenuBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void WrappingMenuBar::addItem(QAction* action) {
  items_.append(action);
  connect(action, &QAction::changed, this, [this] { relayout(); });
  relayout();
}

QSize WrappingMenuBar::itemSize(int index) const {
  QStyleOptionMenuItem opt;
  opt.initFrom(this);
  opt.menuItemType = QStyleOptionMenuItem::Normal;
  opt.text = items_[index]->text();
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, opt.text);
  return style()->sizeFromContents(QStyle::CT_MenuBarItem, &opt, text, this);
}

QList<QRect> WrappingMenuBar::layoutFor(int width) const {
  const int hMargin = style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, this);
  const int vMargin = style()->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, this);
  const int panel = style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this);
  const int spacing = style()->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, this);
  const int left = hMargin + panel, right = std::max(width - hMargin - panel, left + 1);

  int rowHeight = 0;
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
  return {w, heightForWidth(QWIDGETSIZE_MAX)};
}

QRect WrappingMenuBar::itemRect(int index) const { return layoutFor(width()).value(index); }

int WrappingMenuBar::rowCount() const {
  int rows = 0, lastY = -1;
  for (const QRect& r : layoutFor(width())) {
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
    opt.text = items_[i]->text();
    opt.fontMetrics = fontMetrics();
    opt.state = QStyle::State_None;
    if (isEnabled() && items_[i]->isEnabled()) opt.state |= QStyle::State_Enabled;
    if (i == hovered_ || i == pressed_) opt.state |= QStyle::State_Selected;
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
  pressed_ = hovered_ = itemAt(e->position().toPoint());
  update();
}

void WrappingMenuBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int i = itemAt(e->position().toPoint());
  const int was = pressed_;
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

void WrappingMenuBar::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) relayout();
  QWidget::changeEvent(e);
}

}  // namespace orv::gui
