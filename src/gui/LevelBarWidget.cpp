#include "gui/LevelBarWidget.h"

#include <QPainter>
#include <algorithm>

namespace orv::gui {

LevelBarWidget::LevelBarWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void LevelBarWidget::setPosition(std::int32_t p) {
  p = std::clamp<std::int32_t>(p, 0, kMax);
  if (p == position_) return;
  position_ = p;
  update();
}

int LevelBarWidget::filledWidth() const { return width() * position_ / kMax; }

void LevelBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height(), filled = filledWidth();
  p.fillRect(filled, 0, w - filled, h, QColor(255, 255, 0));
  if (filled == 0) return;
  // One colour per row, exact at both edges: cyan on the top row, blue on
  // the bottom row.
  for (int y = 0; y < h; ++y) {
    const int green = h > 1 ? 255 - (255 * y + (h - 1) / 2) / (h - 1) : 255;
    p.fillRect(0, y, filled, 1, QColor(0, green, 255));
  }
}

}  // namespace orv::gui
