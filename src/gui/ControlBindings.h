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

// Shows the model's positions mirrored (minimum + maximum - position): a
// vertical slider whose position 0 is at the top then fills its groove from
// the bottom. bindSlider and showPosition translate both ways.
void mirrorSlider(QSlider* slider);

// Calls `moved` with every position the user leaves the slider at: each
// position while the thumb is dragged, each key or page step, and once more
// when the thumb is released.
void bindSlider(QSlider* slider, QObject* context, std::function<void(int position)> moved);

// Shows a position from the model (not while the user holds the thumb).
void showPosition(QSlider* slider, int position);

// How a field hands its user's actions to a model.
struct EntryHooks {
  std::function<EntryVerdict(const std::string&)> edit;  // the model's entry-field rule
  std::function<std::string()> text;                     // what the model's field shows
  std::function<void()> left;                            // the user left the field (focus, Return)
  std::function<void()> after;                           // the owner shows the model again
};

// Hands every user edit of the field to `edit` and then calls `after`. A
// refused edit brings back the text from `text` and the caret from before
// the edit. Leaving the field calls `left`, then `after`.
void bindEntry(QLineEdit* field, QObject* context, EntryHooks hooks);

// Shows a text from the model; the caret stays where it was (or at the end
// of a shorter text).
void showEntryText(QLineEdit* field, const std::string& text);

}  // namespace orv::gui
