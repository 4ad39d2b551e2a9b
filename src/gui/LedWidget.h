#pragma once
// A round indicator lamp with a 3-D rim: lit (255, 0, 0) or unlit
// (128, 0, 0), the rim lit white from the lower right. It only shows a
// state; the owner sets it from the lamp's model.

#include <QWidget>

namespace orv::gui {

class LedWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb kOnColour = 0xFF0000;
  static constexpr QRgb kOffColour = 0x800000;

  explicit LedWidget(QWidget* parent = nullptr);

  bool isOn() const { return on_; }
  // Repaints only on a real change.
  void setOn(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_ = false;
};

}  // namespace orv::gui
