#pragma once
// One entry field without its widget: the text it shows and what an edit or
// a new text does to it. The settings windows' models and the test
// generator hold one per field; a Qt line edit shows `text()` and hands every
// user edit to `edit()`.
//
// The rule:
// - a text that is a valid number of the field's type is taken; the field
//   reports the number when the text actually changed;
// - a text that is not yet a number but becomes one with a 0 appended ("-",
//   "1e", "$", ".") stays as typed and reports nothing;
// - an emptied field shows "0" and reports nothing;
// - any other edit is refused: the field keeps the text it showed just
//   before that edit (a pending "-" stays, so it is what comes back).

#include <string>
#include <string_view>

#include "settings/EntryRules.h"

namespace orv {

struct EntryChange {
  EntryVerdict verdict = EntryVerdict::Refused;
  TData number;          // the number, when the verdict is Valid
  bool changed = false;  // the text differs from what the field showed before

  // The field raises its change event with `number`.
  bool reports() const { return verdict == EntryVerdict::Valid && changed; }
};

class EntryField {
 public:
  explicit EntryField(NumberKind kind = NumberKind::Integer, std::string_view initialText = {})
      : kind_(kind), text_(initialText) {}

  NumberKind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // The user left `typed` in the field.
  EntryChange edit(std::string_view typed);
  // The program puts `text` in the field (a slider moved, a load). The text
  // is shown whatever it is; the result says what the field makes of it.
  EntryChange show(std::string text);

 private:
  NumberKind kind_;
  std::string text_;
};

}  // namespace orv
