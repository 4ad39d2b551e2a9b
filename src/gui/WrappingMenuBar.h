#pragma once
// A menu bar of plain command items that wraps onto further rows when the
// window is too narrow for one, as a classic desktop menu bar does: every
// item stays one click away, none hides behind an overflow button.
//
// The items are QActions: a click triggers the action. Items look and
// highlight like the style's menu bar items.
//
// The keyboard reaches it as a desktop menu bar: F10, or Alt pressed and
// released alone, anywhere in its window highlights the first item; the
// arrow keys move, Return or Space chooses, Escape (or F10, or Alt again)
// leaves and gives the focus back. Each item may have a mnemonic letter,
// underlined only while Alt is held or the bar is in keyboard use: Alt and
// the letter, or the letter alone in keyboard use, chooses that item.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QAction;

namespace orv::gui {

class WrappingMenuBar : public QWidget {
  Q_OBJECT
 public:
  explicit WrappingMenuBar(QWidget* parent = nullptr);

  // `mnemonic`: the index of the item's letter in its text, -1 for none.
  void addItem(QAction* action, int mnemonic = -1);
  const QList<QAction*>& items() const { return items_; }

  // Keyboard use: the highlighted item, -1 when the bar is not in keyboard use.
  int keyboardItem() const { return keyboard_ ? active_ : -1; }
  bool showsMnemonics() const { return keyboard_ || altDown_; }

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
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QSize itemSize(int index) const;
  // Item rectangles laid out in rows for a given width.
  QList<QRect> layoutFor(int width) const;
  int itemAt(const QPoint& p) const;
  void relayout();
  QString shownText(int index) const;
  int itemForLetter(int key) const;
  void enterKeyboard();
  void leaveKeyboard(bool restoreFocus);
  void choose(int index);
  void moveActive(int step);

  QList<QAction*> items_;
  QList<int> mnemonics_;
  int hovered_ = -1;
  int pressed_ = -1;
  int active_ = -1;
  bool keyboard_ = false;
  bool altDown_ = false;
  bool altAlone_ = false;  // no other key since Alt went down
  QPointer<QWidget> focusBefore_;
};

}  // namespace orv::gui
