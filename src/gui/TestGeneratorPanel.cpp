/*
 * Builds the test generator's panel at a fixed place in its parent: a title, an ON/OFF switch with
 * a 25-pixel lamp, and a slider with a text field for the frequency and another pair for the
 * amplitude. User actions on the sliders and fields reach the TestGenerator model through
 * bindSlider and bindEntry. After each action, showModel() writes the model's own positions and
 * texts back into all four controls. refresh() is polled: it updates the lamp through its binding,
 * and redraws the other controls only when the model's revision has moved.
 */
#include "gui/TestGeneratorPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <string>

#include "gui/ControlBindings.h"
#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"
#include "gui/SwitchPanel.h"
#include "testgen/TestGenerator.h"

namespace orv::gui {

namespace {

// The new widget is a child of `parent`, which owns and deletes it. The returned pointer is used
// only where a member must hold it.
QLabel* label(QWidget* parent, const char* name, const char* text, const QRect& r) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(r);
  return l;
}

// The tick interval is also the page step, so clicking beside the handle moves it exactly one tick
// mark.
QSlider* slider(QWidget* parent, const char* name, const QRect& r, int min, int max, int pos, int tick) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setGeometry(r);
  s->setRange(min, max);
  s->setValue(pos);
  s->setTickInterval(tick);
  s->setTickPosition(QSlider::TicksBelow);
  s->setPageStep(tick);
  return s;
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& r, const std::string& text) {
  auto* e = new QLineEdit(QString::fromStdString(text), parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setGeometry(r);
  return e;
}

}  // namespace

TestGeneratorPanel::TestGeneratorPanel(TestGenerator& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("testGeneratorPanel"));
  setGeometry(45, 275, 267, 99);
  setFont(windowFont());

  label(this, "testGeneratorTitle", "TEST GENERATOR", {5, 10, 103, 17});
  // The binding is created on the heap because it is no QObject and is deleted in the destructor.
  // Its button and lamp are children of this panel.
  onOff_ =
      new SwitchBinding(this, {"ON/OFF", "testGeneratorOnOff", {130, 5, 55, 20}, {190, 0}, &model.lamp}, 25);
  label(this, "frequencyCaption", "FREQ", {10, 35, 33, 17});
  // Frequency ticks fall every 500 steps of the slider's range.
  frequency_ = slider(this, "frequencySlider", {50, 30, 140, 30}, TestGenerator::kFrequencyMin,
                      TestGenerator::kFrequencyMax, model.frequencyPosition(), 500);
  frequencyField_ = field(this, "frequencyField", {195, 30, 65, 20}, model.frequencyText());
  label(this, "amplitudeCaption", "AMPL", {10, 70, 33, 17});
  amplitude_ = slider(this, "amplitudeSlider", {50, 65, 140, 30}, TestGenerator::kAmplitudeMin,
                      TestGenerator::kAmplitudeMax, model.amplitudePosition(), 100);
  amplitudeField_ = field(this, "amplitudeField", {195, 65, 65, 20}, model.amplitudeText());

  // Plain calls on the model (no member pointers: UBSan flags calling one
  // through a captured pointer in these lambdas with GCC 12).
  bindSlider(frequency_, this, [this](int position) {
    // Each slider move is handed to the model, and the controls are then redrawn from what the
    // model kept.
    model_.setFrequencyPosition(position);
    showModel();
  });
  bindSlider(amplitude_, this, [this](int position) {
    model_.setAmplitudePosition(position);
    showModel();
  });
  // The four callbacks are: pass typed text to the model, read its text back, tell it the field
  // was left, and redraw.
  bindEntry(frequencyField_, this,
            {[this](const std::string& typed) { return model_.typeFrequency(typed); },
             [this] { return model_.frequencyText(); }, [this] { model_.leaveFrequency(); },
             [this] { showModel(); }});
  bindEntry(amplitudeField_, this,
            {[this](const std::string& typed) { return model_.typeAmplitude(typed); },
             [this] { return model_.amplitudeText(); }, [this] { model_.leaveAmplitude(); },
             [this] { showModel(); }});
  // Brings every control into line with the model once, before any user action.
  showModel();
}

// Only the binding is deleted here; the widgets go with the panel as its children.
TestGeneratorPanel::~TestGeneratorPanel() { delete onOff_; }

void TestGeneratorPanel::refresh() {
  onOff_->refresh();
  // The lamp and the other controls keep separate revisions, so each is redrawn only when its own
  // model changed.
  if (drawn_.moved(model_.revision())) showModel();
}

// Runs after each user edit, even one the model refused, so a rejected entry is replaced by the
// model's text.
void TestGeneratorPanel::showModel() {
  showPosition(frequency_, model_.frequencyPosition());
  showPosition(amplitude_, model_.amplitudePosition());
  showEntryText(frequencyField_, model_.frequencyText());
  showEntryText(amplitudeField_, model_.amplitudeText());
}

}  // namespace orv::gui
