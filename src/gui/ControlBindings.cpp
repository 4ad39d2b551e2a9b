#include "gui/ControlBindings.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

namespace orv::gui {

namespace {

// The field's caret as it was before the edit being handled: the line edit
// reports its new caret only after the edit's own signals.
constexpr const char* kCaretBefore = "caretBeforeEdit";

void setText(QLineEdit* field, const QString& text, int caret) {
  const QSignalBlocker block(field);
  field->setText(text);
  field->setCursorPosition(std::clamp(caret, 0, static_cast<int>(text.size())));
  field->setProperty(kCaretBefore, field->cursorPosition());
}

constexpr const char* kMirrored = "mirroredPositions";

// The model's position for the slider's own value, and back (the same map).
int modelPosition(const QSlider* slider, int value) {
  return slider->property(kMirrored).toBool() ? slider->minimum() + slider->maximum() - value : value;
}

}  // namespace

void mirrorSlider(QSlider* slider) { slider->setProperty(kMirrored, true); }

void bindSlider(QSlider* slider, QObject* context, std::function<void(int)> moved) {
  // The value-changed signal is not used: a position shown from the model
  // must not report again.
  QObject::connect(slider, &QSlider::actionTriggered, context, [slider, moved](int action) {
    if (action != QAbstractSlider::SliderNoAction) moved(modelPosition(slider, slider->sliderPosition()));
  });
  QObject::connect(slider, &QSlider::sliderReleased, context,
                   [slider, moved] { moved(modelPosition(slider, slider->sliderPosition())); });
}

void showPosition(QSlider* slider, int position) {
  if (slider->isSliderDown()) return;
  const QSignalBlocker block(slider);
  slider->setValue(modelPosition(slider, position));
}

void bindEntry(QLineEdit* field, QObject* context, EntryHooks hooks) {
  field->setProperty(kCaretBefore, field->cursorPosition());
  QObject::connect(field, &QLineEdit::cursorPositionChanged, context,
                   [field](int, int now) { field->setProperty(kCaretBefore, now); });
  QObject::connect(field, &QLineEdit::textEdited, context, [field, hooks](const QString& typed) {
    const int before = field->property(kCaretBefore).toInt();
    const EntryVerdict verdict = hooks.edit(typed.toStdString());
    if (verdict == EntryVerdict::Refused) {
      setText(field, QString::fromStdString(hooks.text()), before);
    } else if (verdict == EntryVerdict::Emptied) {
      // The "0" an emptied field shows is selected: the next digit replaces it.
      setText(field, QString::fromStdString(hooks.text()), 0);
      field->selectAll();
    }
    hooks.after();
  });
  QObject::connect(field, &QLineEdit::editingFinished, context, [hooks] {
    hooks.left();
    hooks.after();
  });
}

void showEntryText(QLineEdit* field, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (field->text() != t) setText(field, t, field->cursorPosition());
}

}  // namespace orv::gui
