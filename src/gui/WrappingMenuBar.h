#pragma once
// A menu bar of plain command items that wraps onto further rows when the
// window is too narrow for one, as a classic desktop menu bar does: every
// item stays one click away, none hides behind an overflow button.
//
// The items are QActions: a click triggers the action. Items look and
// highlight like the style's menu bar items.

#include <QList>
#include <QRect>
#include <QWidget>

class QAction;

namespace orv::gui {

class WrappingMenuBar : public QWidget {
  Q_OBJECT
 public:
  explicit WrappingMenuBar(QWidget* parent = nullptr);

  void addItem(QAction* action);
  const QList<QAction*>& items() const { return items_; }

  // Where an item sits at the current width.
  QRect itemRect(int index) const;
  int rowCount() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QSize itemSize(int index) const;
  // Item rectangles laid out in rows for a given width.
  QList<QRect> layoutFor(int width) const;
  int itemAt(const QPoint& p) const;
  void relayout();

  QList<QAction*> items_;
  int hovered_ = -1;
  int pressed_ = -1;
};

}  // namespace orv::gui
