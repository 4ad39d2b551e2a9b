#pragma once
// On/off switches: a button whose click toggles a lamp model, and a lamp
// widget showing that model. The main window's four switches and the two
// chain panels are built from tables of these.

#include <QRect>
#include <QWidget>
#include <vector>

class QPushButton;

namespace orv {
class Led;
class RxChain;
class TxChain;
}  // namespace orv

namespace orv::gui {

class LedWidget;

struct SwitchSpec {
  const char* caption;
  const char* name;  // object names: name + "Button", name + "Led"
  QRect button;
  QPoint led;
  Led* model;
};

// One switch, bound: the button's click toggles the model and the lamp
// follows the model.
class SwitchBinding {
 public:
  SwitchBinding(QWidget* parent, const SwitchSpec& spec, int ledSize = 15);
  void refresh();
  QPushButton* button() const { return button_; }
  LedWidget* led() const { return led_; }

 private:
  QPushButton* button_;
  LedWidget* led_;
  Led* model_;
};

// A panel of switches in the main window.
class SwitchPanel : public QWidget {
  Q_OBJECT
 public:
  SwitchPanel(const char* objectName, const QRect& geometry, const std::vector<SwitchSpec>& switches,
              QWidget* parent);
  // Shows every lamp's model state (loads and the core light lamps too).
  void refresh();

 private:
  std::vector<SwitchBinding> switches_;
};

// The receive chain's panel (NOTCH, SSB/CW, NB, NR, AGC, MICtest) and the
// transmit chain's (CMPR, EQL, NG, CLIP, 2 TONE GENERATOR).
SwitchPanel* makeRxSwitchPanel(RxChain& rx, QWidget* parent);
SwitchPanel* makeTxSwitchPanel(TxChain& tx, QWidget* parent);

}  // namespace orv::gui
