/*
 * Draws the program's icon with QPainter in a 64-unit square scaled to the requested size, so
 * every size comes from one drawing; programIcon collects seven renderings into one QIcon.
 */
#include "gui/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace orv::gui {

QImage programIconImage(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // One unit becomes size/64 pixels. At size 16 the scale is 0.25, so the 60-unit panel is 15
  // pixels wide.
  p.scale(size / 64.0, size / 64.0);

  // Panel.
  QLinearGradient panel(0, 0, 0, 64);
  panel.setColorAt(0, QColor(40, 48, 64));
  panel.setColorAt(1, QColor(16, 20, 28));
  p.setPen(QPen(QColor(120, 130, 150), 1.5));
  p.setBrush(panel);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

  // Receive trace: a tone rising out of the noise floor.
  QPainterPath trace;
  for (int i = 0; i <= 40; ++i) {
    const double x = 10 + i;
    const double t = (i - 20) / 6.0;
    const double y = 40 - 22 * std::exp(-t * t) + 1.5 * std::sin(i * 1.7);
    if (i == 0) {
      trace.moveTo(x, y);
    } else {
      trace.lineTo(x, y);
    }
  }
  p.setPen(QPen(QColor(0, 220, 90), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);

  // Level bar.
  QLinearGradient bar(0, 48, 0, 55);
  bar.setColorAt(0, QColor(0, 255, 255));
  bar.setColorAt(1, QColor(0, 0, 255));
  p.setPen(Qt::NoPen);
  // The yellow rectangle spans the full 44 units. The gradient covers only its first 30, so the
  // last 14 stay yellow.
  p.fillRect(QRectF(10, 48, 44, 7), QColor(255, 255, 0));
  p.fillRect(QRectF(10, 48, 30, 7), bar);

  // Lamp.
  QRadialGradient lamp(QPointF(49, 13), 6);
  lamp.setColorAt(0, QColor(255, 180, 180));
  lamp.setColorAt(0.4, QColor(255, 0, 0));
  lamp.setColorAt(1, QColor(128, 0, 0));
  p.setBrush(lamp);
  p.setPen(QPen(QColor(230, 230, 230), 1));
  p.drawEllipse(QPointF(50, 14), 6, 6);
  return img;
}

QIcon programIcon() {
  QIcon icon;
  for (int s : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(programIconImage(s)));
  return icon;
}

}  // namespace orv::gui
