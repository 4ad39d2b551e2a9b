/*
 * Builds on/off switches from tables of SwitchSpec. Each SwitchBinding creates a button and a lamp
 * widget inside the given parent and connects the button's click to the Led model: the click calls
 * the model's click() and sets the lamp from isOn() at once. refresh() catches changes made
 * elsewhere by comparing the model's revision with the one last drawn. SwitchPanel holds its
 * bindings by value and passes refresh() on to each one. The two factory functions hold the
 * receive and transmit layouts.
 */
#include "gui/SwitchPanel.h"

#include <QPushButton>

#include "app/System.h"
#include "base/Led.h"
#include "gui/FocusMarkedButton.h"
#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"

namespace orv::gui {

// The button and the lamp are children of `parent`, so Qt deletes them with it; the binding keeps
// only plain pointers and deletes nothing.
SwitchBinding::SwitchBinding(QWidget* parent, const SwitchSpec& spec, int ledSize)
    : button_(new FocusMarkedButton(QString::fromUtf8(spec.caption), parent)),
      led_(new LedWidget(parent)),
      model_(spec.model) {
  button_->setObjectName(QString::fromLatin1(spec.name) + QStringLiteral("Button"));
  button_->setGeometry(spec.button);
  button_->setFont(buttonFont());
  button_->setFocusPolicy(Qt::TabFocus);
  led_->setObjectName(QString::fromLatin1(spec.name) + QStringLiteral("Led"));
  led_->setGeometry(QRect(spec.led, QSize(ledSize, ledSize)));
  // The lambda captures copies of the two pointers, not `this`. Bindings live by value in
  // SwitchPanel's std::vector, which can move them as it grows, and a captured `this` would then
  // point at the old place.
  Led* model = model_;
  LedWidget* led = led_;
  QObject::connect(button_, &QPushButton::clicked, button_, [model, led] {
    model->click();
    led->setOn(model->isOn());
  });
}

void SwitchBinding::refresh() {
  // The first call always redraws, because DrawnRevision starts at the largest uint64 value. Later
  // calls redraw only when the revision differs from the last one drawn.
  if (drawn_.moved(model_->revision())) led_->setOn(model_->isOn());
}

SwitchPanel::SwitchPanel(const char* objectName, const QRect& geometry,
                         const std::vector<SwitchSpec>& switches, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QString::fromLatin1(objectName));
  setGeometry(geometry);
  setFont(windowFont());
  // Each binding gets the default 15-pixel lamp. Moving a binding when the vector reallocates
  // copies only its pointers; the widgets stay where they are.
  for (const SwitchSpec& s : switches) switches_.emplace_back(this, s);
}

void SwitchPanel::refresh() {
  for (SwitchBinding& s : switches_) s.refresh();
}

SwitchPanel* makeRxSwitchPanel(const ReceiveSwitches& rx, QWidget* parent) {
  // Three rows 20 pixels apart, two switches per row, each lamp 5 pixels to the right of its
  // 50-pixel button.
  return new SwitchPanel("rxPanel", {10, 170, 167, 66},
                         {
                             {"NOTCH", "notch", {5, 5, 50, 15}, {60, 5}, &rx.notch},
                             {"SSB/CW", "ssbCw", {85, 5, 50, 15}, {140, 5}, &rx.ssbCw},
                             {"NB", "nb", {5, 25, 50, 15}, {60, 25}, &rx.nb},
                             {"NR", "nr", {85, 25, 50, 15}, {140, 25}, &rx.nr},
                             {"AGC", "agc", {5, 45, 50, 15}, {60, 45}, &rx.agc},
                             {"MICtest", "micTest", {85, 45, 50, 15}, {140, 45}, &rx.micTest},
                         },
                         parent);
}

SwitchPanel* makeTxSwitchPanel(const TransmitSwitches& tx, QWidget* parent) {
  // Here each lamp sits 10 pixels past its button, and the last row holds a single 110-pixel
  // button.
  return new SwitchPanel("txPanel", {185, 170, 172, 66},
                         {
                             {"CMPR", "compressor", {5, 5, 50, 15}, {65, 5}, &tx.compressor},
                             {"EQL", "equaliser", {90, 5, 50, 15}, {150, 5}, &tx.equaliser},
                             {"NG", "gate", {5, 25, 50, 15}, {65, 25}, &tx.gate},
                             {"CLIP", "clip", {90, 25, 50, 15}, {150, 25}, &tx.clip},
                             {"2 TONE GENERATOR", "twoTone", {5, 45, 110, 15}, {130, 45}, &tx.twoTone},
                         },
                         parent);
}

}  // namespace orv::gui
