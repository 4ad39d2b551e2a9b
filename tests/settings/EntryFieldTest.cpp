// The one entry-field model, as the settings windows and the test generator
// use it: a sequence of edits, what the field shows after each and which
// number (if any) it reports.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/EntryField.h"

namespace orv {
namespace {

struct Step {
  const char* typed;
  const char* shown;               // the text afterwards
  std::optional<double> reported;  // the number reported, if any
};

struct Sequence {
  const char* name;
  NumberKind kind;
  const char* initial;
  std::vector<Step> steps;
};

TEST(EntryField, EditSequences) {
  using enum NumberKind;
  const std::vector<Sequence> sequences = {
      {"a letter after 12 brings back 12", Integer, "10", {{"12", "12", 12}, {"12a", "12", {}}}},
      {"a lone minus stays and reports nothing", Integer, "12", {{"-", "-", {}}, {"-5", "-5", -5}}},
      {"refused after a pending text brings back the pending text",
       Integer,
       "12",
       {{"-", "-", {}}, {"-x", "-", {}}}},
      {"refused after a pending exponent keeps it", Real, "1", {{"1e", "1e", {}}, {"1ex", "1e", {}}}},
      {"an emptied field shows 0 and reports nothing", Integer, "12", {{"", "0", {}}, {"07", "07", 7}}},
      {"hexadecimal in both spellings", Integer, "0", {{"$1F", "$1F", 31}, {"0x1f", "0x1f", 31}}},
      {"a real with an exponent", Real, "0", {{"2.5e1", "2.5e1", 25}}},
      {"a lone point stays without a report", Real, "0.5", {{".", ".", {}}, {".5", ".5", 0.5}}},
      {"the initial text is replaced by the first edit",
       Real,
       "MIC VOL",
       {{"x", "MIC VOL", {}}, {"3", "3", 3}}},
  };
  for (const Sequence& seq : sequences) {
    EntryField field(seq.kind, seq.initial);
    for (const Step& step : seq.steps) {
      const EntryChange change = field.edit(step.typed);
      EXPECT_EQ(field.text(), step.shown) << seq.name << ": \"" << step.typed << '"';
      ASSERT_EQ(change.reports(), step.reported.has_value()) << seq.name << ": \"" << step.typed << '"';
      if (step.reported) {
        EXPECT_EQ(change.number.toReal(), *step.reported) << seq.name;
        EXPECT_EQ(change.number.kind, seq.kind == Integer ? DataKind::Integer : DataKind::Real) << seq.name;
      }
    }
  }
}

TEST(EntryField, ANewTextFromTheProgramReportsOnlyWhenItChanges) {
  EntryField field(NumberKind::Integer, "1000");
  EXPECT_FALSE(field.show("1000").reports());
  const EntryChange moved = field.show("1200");
  EXPECT_TRUE(moved.reports());
  EXPECT_EQ(moved.number.integer, 1200);
  // A valid text the user leaves unchanged is no change either.
  EXPECT_FALSE(field.edit("1200").reports());
}

}  // namespace
}  // namespace orv
