#include "gui/LedWidget.h"

#include <QLinearGradient>
#include <QPainter>

namespace orv::gui {

LedWidget::LedWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

void LedWidget::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void LedWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal rim = outer.width() >= 20 ? 2.5 : 2.0;

  // The rim: shadow at the upper left, white highlight at the lower right,
  // so the lamp looks set into the panel.
  QLinearGradient rimShade(outer.topLeft(), outer.bottomRight());
  rimShade.setColorAt(0.0, QColor(96, 96, 96));
  rimShade.setColorAt(1.0, QColor(255, 255, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(rimShade);
  p.drawEllipse(outer);

  // The face is one flat colour, so the lamp's state reads the same at its
  // centre whatever its size.
  const QRectF face = outer.adjusted(rim, rim, -rim, -rim);
  p.setBrush(QColor::fromRgb(on_ ? kOnColour : kOffColour));
  p.drawEllipse(face);

  // A small glint at the upper left, clear of the centre.
  const qreal g = face.width() * 0.16;
  const QPointF glint = face.topLeft() + QPointF(face.width() * 0.3, face.height() * 0.3);
  p.setBrush(QColor(255, 255, 255, on_ ? 200 : 110));
  p.drawEllipse(glint, g, g);
}

}  // namespace orv::gui
