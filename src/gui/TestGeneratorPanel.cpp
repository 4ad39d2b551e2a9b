#include "gui/TestGeneratorPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"
#include "gui/SwitchPanel.h"
#include "testgen/TestGenerator.h"

namespace orv::gui {

namespace {

QLabel* label(QWidget* parent, const char* name, const char* text, const QRect& r) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(r);
  return l;
}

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

void showText(QLineEdit* e, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (e->text() == t) return;
  const QSignalBlocker block(e);
  const int cursor = e->cursorPosition();
  e->setText(t);
  e->setCursorPosition(std::min<int>(cursor, t.size()));
}

}  // namespace

TestGeneratorPanel::TestGeneratorPanel(TestGenerator& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("testGeneratorPanel"));
  setGeometry(45, 275, 267, 99);
  setFont(windowFont());

  label(this, "testGeneratorTitle", "TEST GENERATOR", {5, 10, 103, 17});
  onOff_ = new SwitchBinding(this, {"ON/OFF", "testGeneratorOnOff", {130, 5, 55, 20}, {190, 0}, &model.lamp}, 25);
  label(this, "frequencyCaption", "FREQ", {10, 35, 33, 17});
  frequency_ = slider(this, "frequencySlider", {50, 30, 140, 30}, TestGenerator::kFrequencyMin,
                      TestGenerator::kFrequencyMax, model.frequencyPosition(), 500);
  frequencyField_ = field(this, "frequencyField", {195, 30, 65, 20}, model.frequencyText());
  label(this, "amplitudeCaption", "AMPL", {10, 70, 33, 17});
  amplitude_ = slider(this, "amplitudeSlider", {50, 65, 140, 30}, TestGenerator::kAmplitudeMin,
                      TestGenerator::kAmplitudeMax, model.amplitudePosition(), 100);
  amplitudeField_ = field(this, "amplitudeField", {195, 65, 65, 20}, model.amplitudeText());

  bindSlider(frequency_, &TestGenerator::setFrequencyPosition);
  bindSlider(amplitude_, &TestGenerator::setAmplitudePosition);
  bindField(frequencyField_, true);
  bindField(amplitudeField_, false);
  showModel();
}

TestGeneratorPanel::~TestGeneratorPanel() { delete onOff_; }

void TestGeneratorPanel::bindSlider(QSlider* s, void (TestGenerator::*set)(std::int32_t)) {
  // A slider reports every position while dragged (SliderMove), every key
  // and page step, and once more on release. Its value-changed signal is
  // not used: a position set from the model must not report again.
  connect(s, &QSlider::actionTriggered, this, [this, s, set](int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    (model_.*set)(s->sliderPosition());
    showModel();
  });
  connect(s, &QSlider::sliderReleased, this, [this, s, set] {
    (model_.*set)(s->sliderPosition());
    showModel();
  });
}

void TestGeneratorPanel::bindField(QLineEdit* e, bool integer) {
  connect(e, &QLineEdit::textEdited, this, [this, integer](const QString& text) {
    const std::string t = text.toStdString();
    if (integer) {
      model_.typeFrequency(t);
    } else {
      model_.typeAmplitude(t);
    }
    showModel();
  });
}

void TestGeneratorPanel::refresh() {
  onOff_->refresh();
  if (drawn_.moved(model_.revision())) showModel();
}

void TestGeneratorPanel::showModel() {
  {
    const QSignalBlocker b1(frequency_), b2(amplitude_);
    if (!frequency_->isSliderDown()) frequency_->setValue(model_.frequencyPosition());
    if (!amplitude_->isSliderDown()) amplitude_->setValue(model_.amplitudePosition());
  }
  showText(frequencyField_, model_.frequencyText());
  showText(amplitudeField_, model_.amplitudeText());
}

}  // namespace orv::gui
