#pragma once
// A push button that shows clearly when it has the keyboard focus: a frame
// two pixels wide in the highlight colour, drawn over the button's own edge.
// The style's own focus hint is a faint line that vanishes on the window's
// small, coloured buttons; with the focus plainly seen, Tab and Space work
// the window without a mouse.

#include <QPainter>
#include <QPushButton>

namespace orv::gui {

class FocusMarkedButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPushButton::paintEvent(e);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

}  // namespace orv::gui
