/*
 * Checks how the edits proposed by findings are selected and then written into a text. Selection
 * drops edits that do not fit the text and, unless allowed, those from fixes marked as maybe
 * incorrect; applying then settles overlaps and works in text order. apply_fixes gives the strict
 * result, while apply_edits and applicable_edits take a flag that lets the doubtful fixes in.
 */
#include "core/fix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

constexpr Applicability kMachine = Applicability::MachineApplicable;
constexpr Applicability kMaybe = Applicability::MaybeIncorrect;

// Wraps edits in a finding with one fix. In a call such as with_fix({{{0, 5}, "A"}}) the outer
// braces are the list, the next ones an edit and the innermost its half-open byte range.
Finding with_fix(std::vector<FixEdit> edits, Applicability applicability = kMachine) {
  Finding f;
  f.rule_id = "core/r";
  f.fix = Fix{.edits = std::move(edits), .applicability = applicability};
  return f;
}

// Edits are judged one by one, so a bad edit does not take its finding's other edits with it. On
// overlap the earlier finding wins: [0,5) to "A" and [3,8) to "B" on "0123456789" give "A56789",
// while [5,8) only touches the first range and gives "AB89".
TEST(ApplyEdits, Cases) {
  struct Case {
    const char* name;
    std::string text;
    // Order matters here, since it decides between edits that claim the same bytes and between
    // insertions at one offset.
    std::vector<Finding> findings;
    bool allow_maybe_incorrect = false;
    std::string expected;
  } cases[] = {
      {.name = "no fixes", .text = "abc", .findings = {Finding{}}, .expected = "abc"},
      {.name = "overlapping edit is skipped",
       .text = "0123456789",
       .findings = {with_fix({{{0, 5}, "A"}}), with_fix({{{3, 8}, "B"}})},
       .expected = "A56789"},
      {.name = "adjacent edits both apply",
       .text = "0123456789",
       .findings = {with_fix({{{0, 5}, "A"}}), with_fix({{{5, 8}, "B"}})},
       .expected = "AB89"},
      {.name = "same range: earlier finding wins",
       .text = "hello world",
       .findings = {with_fix({{{0, 5}, "first"}}), with_fix({{{0, 5}, "second"}})},
       .expected = "first world"},
      {.name = "insertions at one offset apply in finding order",
       .text = "ab",
       .findings = {with_fix({{{1, 1}, "X"}}), with_fix({{{1, 1}, "Y"}})},
       .expected = "aXYb"},
      {.name = "insertion before a replacement at the same start",
       .text = "abc",
       .findings = {with_fix({{{1, 2}, "B"}}), with_fix({{{1, 1}, "+"}})},
       .expected = "a+Bc"},
      {.name = "out-of-bounds and reversed edits are ignored",
       .text = "abc",
       .findings = {with_fix({{{2, 9}, "X"}, {{2, 1}, "Y"}, {{0, 1}, "A"}})},
       .expected = "Abc"},
      {.name = "edits out of order apply in text order",
       .text = "one two three",
       .findings = {with_fix({{{8, 13}, "3"}}), with_fix({{{0, 3}, "1"}, {{4, 7}, "2"}})},
       .expected = "1 2 3"},
      {.name = "empty replacement deletes",
       .text = "very good",
       .findings = {with_fix({{{0, 5}, ""}})},
       .expected = "good"},
      {.name = "maybe-incorrect skipped unless allowed",
       .text = "abc",
       .findings = {with_fix({{{0, 1}, "A"}}, kMaybe), with_fix({{{2, 3}, "C"}})},
       .expected = "abC"},
      {.name = "maybe-incorrect applied when allowed",
       .text = "abc",
       .findings = {with_fix({{{0, 1}, "A"}}, kMaybe), with_fix({{{2, 3}, "C"}})},
       .allow_maybe_incorrect = true,
       .expected = "AbC"},
      // Cutting "é" in two would write invalid UTF-8; the later edit still applies.
      {.name = "edit off character boundaries is skipped",
       .text = "caf\u00e9 noir",
       .findings = {with_fix({{{4, 5}, "e"}}), with_fix({{{3, 5}, "e!"}})},
       .expected = "cafe! noir"},
      {.name = "edit at the very end appends",
       .text = "abc",
       .findings = {with_fix({{{3, 3}, "."}})},
       .expected = "abc."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_edits(c.text, c.findings, c.allow_maybe_incorrect), c.expected);
    // Strict rows go through apply_fixes as well, which must agree with apply_edits when the flag
    // is off.
    if (!c.allow_maybe_incorrect) {
      EXPECT_EQ(apply_fixes(c.text, c.findings), c.expected);
    }
  }
}

TEST(ApplyFixes, NeverAppliesMaybeIncorrect) {
  const std::vector<Finding> findings{with_fix({{{0, 3}, "xyz"}}, kMaybe)};
  EXPECT_EQ(apply_fixes("abc", findings), "abc");
  EXPECT_EQ(apply_edits("abc", findings, true), "xyz");
}

// The text is taken to be 8 bytes long, so [9,9) is dropped and [0,8) just fits. Overlaps are left
// in and nothing is sorted by offset: [5,6) stays ahead of [1,2).
TEST(ApplicableEdits, FindingThenEditOrder) {
  const std::vector<Finding> findings{
      with_fix({{{5, 6}, "a"}, {{9, 9}, "bad"}, {{1, 2}, "b"}}),
      Finding{},
      with_fix({{{0, 1}, "maybe"}}, kMaybe),
      with_fix({{{0, 8}, "c"}}),
  };
  // The result points into findings, so the findings must outlive it; comparing addresses shows
  // that these are the very edits and not copies.
  const std::vector<const FixEdit*> strict = applicable_edits(findings, 8, false);
  EXPECT_EQ(strict, (std::vector<const FixEdit*>{&findings[0].fix->edits[0],
                                                 &findings[0].fix->edits[2],
                                                 &findings[3].fix->edits[0]}));
  // The doubtful edit takes its place by finding order, after the two from the first finding,
  // hence index 2.
  const std::vector<const FixEdit*> loose = applicable_edits(findings, 8, true);
  ASSERT_EQ(loose.size(), 4u);
  EXPECT_EQ(loose[2], &findings[2].fix->edits[0]);
}

}  // namespace
}  // namespace quorvel::core
