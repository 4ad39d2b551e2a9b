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

}  // namespace

void bindSlider(QSlider* slider, QObject* context, std::function<void(int)> moved) {
  // The value-changed signal is not used: a position shown from the model
  // must not report again.
  QObject::connect(slider, &QSlider::actionTriggered, context, [slider, moved](int action) {
    if (action != QAbstractSlider::SliderNoAction) moved(slider->sliderPosition());
  });
  QObject::connect(slider, &QSlider::sliderReleased, context,
                   [slider, moved] { moved(slider->sliderPosition()); });
}

void showPosition(QSlider* slider, int position) {
  if (slider->isSliderDown()) return;
  const QSignalBlocker block(slider);
  slider->setValue(position);
}

void bindEntry(QLineEdit* field, QObject* context, std::function<EntryVerdict(const std::string&)> edit,
               std::function<std::string()> text, std::function<void()> after) {
  field->setProperty(kCaretBefore, field->cursorPosition());
  QObject::connect(field, &QLineEdit::cursorPositionChanged, context,
                   [field](int, int now) { field->setProperty(kCaretBefore, now); });
  QObject::connect(field, &QLineEdit::textEdited, context, [=](const QString& typed) {
    const int before = field->property(kCaretBefore).toInt();
    if (edit(typed.toStdString()) == EntryVerdict::Refused) {
      setText(field, QString::fromStdString(text()), before);
    }
    after();
  });
}

void showEntryText(QLineEdit* field, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (field->text() != t) setText(field, t, field->cursorPosition());
}

}  // namespace orv::gui
