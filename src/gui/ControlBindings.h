#pragma once
// How a slider and an entry field bind to a core model, for every panel and
// settings window: user actions go to the model; what the controls show
// comes back from the model under a signal blocker, so showing never
// reports again.

#include <QString>
#include <functional>
#include <string>

#include "settings/EntryRules.h"

class QLineEdit;
class QObject;
class QSlider;

namespace orv::gui {

// Calls `moved` with every position the user leaves the slider at: each
// position while the thumb is dragged, each key or page step, and once more
// when the thumb is released.
void bindSlider(QSlider* slider, QObject* context, std::function<void(int position)> moved);

// Shows a position from the model (not while the user holds the thumb).
void showPosition(QSlider* slider, int position);

// Hands every user edit of the field to `edit` (the model's entry-field
// rule) and then calls `after` (the owner shows the model again). A refused
// edit brings back the text from `text` and the caret from before the edit.
void bindEntry(QLineEdit* field, QObject* context, std::function<EntryVerdict(const std::string&)> edit,
               std::function<std::string()> text, std::function<void()> after);

// Shows a text from the model; the caret stays where it was (or at the end
// of a shorter text).
void showEntryText(QLineEdit* field, const std::string& text);

}  // namespace orv::gui
