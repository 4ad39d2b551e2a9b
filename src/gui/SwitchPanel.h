#pragma once
// On/off switches: a button whose click toggles a lamp model, and a lamp
// widget showing that model. The main window's four switches and the two
// chain panels are built from tables of these.

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <vector>

class QPushButton;

namespace orv {
class Led;
struct ReceiveSwitches;
struct TransmitSwitches;
}  // namespace orv

namespace orv::gui {

class LedWidget;

// A model's view revision as a widget last drew it: `moved()` says whether
// to draw again. The first call always does.
class DrawnRevision {
 public:
  bool moved(std::uint64_t revision) {
    if (revision == drawn_) return false;
    drawn_ = revision;
    return true;
  }

 private:
  std::uint64_t drawn_ = std::numeric_limits<std::uint64_t>::max();
};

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
  // Shows the lamp's model state when it moved.
  void refresh();
  QPushButton* button() const { return button_; }
  LedWidget* led() const { return led_; }

 private:
  QPushButton* button_;
  LedWidget* led_;
  Led* model_;
  DrawnRevision drawn_;
};

// A panel of switches in the main window.
class SwitchPanel : public QWidget {
  Q_OBJECT
 public:
  SwitchPanel(const char* objectName, const QRect& geometry, const std::vector<SwitchSpec>& switches,
              QWidget* parent);
  // Shows the lamps whose models moved (loads and the core light lamps too).
  void refresh();

 private:
  std::vector<SwitchBinding> switches_;
};

// The receive chain's panel (NOTCH, SSB/CW, NB, NR, AGC, MICtest) and the
// transmit chain's (CMPR, EQL, NG, CLIP, 2 TONE GENERATOR).
SwitchPanel* makeRxSwitchPanel(const ReceiveSwitches& rx, QWidget* parent);
SwitchPanel* makeTxSwitchPanel(const TransmitSwitches& tx, QWidget* parent);

}  // namespace orv::gui
