#pragma once
// A level bar: range 0..90, filled from the left over position/90 of its
// width, the filled part shaded from cyan on its top row to blue on its
// bottom row, the rest yellow.

#include <QWidget>
#include <cstdint>

namespace orv::gui {

class LevelBarWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int32_t kMax = 90;

  explicit LevelBarWidget(QWidget* parent = nullptr);

  std::int32_t position() const { return position_; }
  // Clamped to 0..90; repaints only on a real change.
  void setPosition(std::int32_t p);
  // Pixels filled at the current width.
  int filledWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::int32_t position_ = 0;
};

}  // namespace orv::gui
