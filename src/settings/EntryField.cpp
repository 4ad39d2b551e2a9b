/*
 * Applies the entry rules to a field's shown text: edit() keeps valid or pending text, puts "0" in
 * an emptied field and ignores refused edits, while show() always takes its text.
 */
#include "settings/EntryField.h"

namespace orv {

EntryChange EntryField::edit(std::string_view typed) {
  const EntryCheck check = checkEntry(kind_, typed);
  EntryChange change{check.verdict, check.number, false};
  switch (check.verdict) {
    case EntryVerdict::Valid:
    case EntryVerdict::Pending:
      change.changed = typed != text_;
      text_ = typed;
      break;
    case EntryVerdict::Emptied:
      change.changed = text_ != "0";
      text_ = "0";
      break;
    case EntryVerdict::Refused:
      break;  // the text before the edit stays
  }
  return change;
}

EntryChange EntryField::show(std::string text) {
  const EntryCheck check = checkEntry(kind_, text);
  // Compared here, before the move below empties text.
  EntryChange change{check.verdict, check.number, text != text_};
  text_ = std::move(text);
  return change;
}

}  // namespace orv
