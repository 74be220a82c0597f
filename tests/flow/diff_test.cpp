/*
 * Checks the line diff at three levels: whole texts through diff_lines, the folding of unchanged
 * runs into gaps through diff_with_context, and the two line matchers underneath. Small tables of
 * cases fix the exact output, including which of several equally short scripts is chosen. The
 * matchers work on numbers standing for lines, and the random tests require the Myers search to
 * give the very script the table method gives. The generators have fixed seeds, so a failing round
 * number can be reproduced.
 */
#include "flow/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "flow/internal/line_match.h"

namespace quorvel::flow {
namespace {

using internal::LineStep;

// One-letter names let the expected tables read like a diff, with the kind in front of the line.
constexpr DiffKind E = DiffKind::Equal;
constexpr DiffKind R = DiffKind::Removed;
constexpr DiffKind A = DiffKind::Added;

// The last line ends in a line feed too, so a search for a line with its line feed cannot stop at
// a longer number that begins with the same digits.
std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(DiffLines, Cases) {
  // In the suffix case the old lines are a, a and the new one is a. The shared prefix uses up the
  // new line, so nothing is left to count as a suffix and the second old line is a removal. In the
  // carriage return case the final one has no line feed after it, so it stays part of the line and
  // makes it differ.
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::vector<DiffLine> expected;
  } cases[] = {
      {.name = "changed last line",
       .old_text = "a\nb\n",
       .new_text = "a\nc\n",
       .expected = {{E, "a"}, {R, "b"}, {A, "c"}}},
      {.name = "removal before addition on a tie",
       .old_text = "x",
       .new_text = "y",
       .expected = {{R, "x"}, {A, "y"}}},
      {.name = "both texts empty", .old_text = "", .new_text = "", .expected = {}},
      {.name = "from nothing",
       .old_text = "",
       .new_text = "a\n\nb",
       .expected = {{A, "a"}, {A, ""}, {A, "b"}}},
      {.name = "final line break alone makes no line",
       .old_text = "a\nb\n",
       .new_text = "a\nb",
       .expected = {{E, "a"}, {E, "b"}}},
      {.name = "carriage return before a line feed goes with it",
       .old_text = "one\r\ntwo\r\n",
       .new_text = "one\ntwo\r",
       .expected = {{E, "one"}, {R, "two"}, {A, "two\r"}}},
      {.name = "equal lines in the middle are kept",
       .old_text = "p\nx\nm\ny\ns\n",
       .new_text = "p\nX\nm\nY\ns\n",
       .expected = {{E, "p"}, {R, "x"}, {A, "X"}, {E, "m"}, {R, "y"}, {A, "Y"}, {E, "s"}}},
      {.name = "an addition is taken when it keeps more lines",
       .old_text = "b\nc\n",
       .new_text = "a\nb\nc\nd\n",
       .expected = {{A, "a"}, {E, "b"}, {E, "c"}, {A, "d"}}},
      {.name = "suffix counted only past the prefix",
       .old_text = "a\na\n",
       .new_text = "a\n",
       .expected = {{E, "a"}, {R, "a"}}},
      {.name = "moved line",
       .old_text = "1\n2\n3\n",
       .new_text = "2\n3\n1\n",
       .expected = {{R, "1"}, {E, "2"}, {E, "3"}, {A, "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_lines(c.old_text, c.new_text), c.expected);
  }
}

TEST(DiffWithContext, Cases) {
  // With a context of 1, two unchanged lines between changes are both kept, since one touches the
  // change before and the other the change after. With three, the middle one touches neither and
  // becomes a gap, so a gap may stand for a single line.
  const Gap gap;
  struct Case {
    const char* name;
    std::vector<DiffLine> lines;
    std::vector<DiffEntry> expected;
  } cases[] = {
      {.name = "no lines", .lines = {}, .expected = {}},
      {.name = "nothing changed is one gap", .lines = {{E, "a"}, {E, "b"}}, .expected = {gap}},
      {.name = "leading and trailing runs become one gap each",
       .lines = {{E, "1"}, {E, "2"}, {E, "3"}, {R, "x"}, {A, "y"}, {E, "4"}, {E, "5"}, {E, "6"}},
       .expected = {gap, DiffLine{E, "3"}, DiffLine{R, "x"}, DiffLine{A, "y"}, DiffLine{E, "4"},
                    gap}},
      {.name = "changes two lines apart share their context",
       .lines = {{R, "x"}, {E, "1"}, {E, "2"}, {A, "y"}},
       .expected = {DiffLine{R, "x"}, DiffLine{E, "1"}, DiffLine{E, "2"}, DiffLine{A, "y"}}},
      {.name = "changes three lines apart leave a gap",
       .lines = {{R, "x"}, {E, "1"}, {E, "2"}, {E, "3"}, {A, "y"}},
       .expected = {DiffLine{R, "x"}, DiffLine{E, "1"}, gap, DiffLine{E, "3"}, DiffLine{A, "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_with_context(c.lines, 1), c.expected);
  }
}

TEST(DiffWithContext, WiderContextKeepsMoreLines) {
  const std::vector<DiffLine> lines = {{E, "1"}, {E, "2"}, {E, "3"}, {A, "x"}, {E, "4"}};
  // The change is at index 3, so a context of 2 keeps indexes 1 to 4 and leaves just the first
  // line to the gap.
  EXPECT_EQ(diff_with_context(lines, 2),
            (std::vector<DiffEntry>{Gap{}, DiffLine{E, "2"}, DiffLine{E, "3"}, DiffLine{A, "x"},
                                    DiffLine{E, "4"}}));
  // Without context the unchanged lines on both sides still leave a gap, which shows that
  // something was skipped.
  EXPECT_EQ(diff_with_context(lines, 0), (std::vector<DiffEntry>{Gap{}, DiffLine{A, "x"}, Gap{}}));
}

// Replays a script: the kept and removed lines must be the old ones, the kept
// and added lines the new ones.
bool script_rebuilds(const std::vector<LineStep>& steps, const std::vector<std::uint32_t>& a,
                     const std::vector<std::uint32_t>& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (const auto step : steps) {
    if (step == LineStep::Keep) {
      // The bounds are tested before the elements are read, so a script with too many steps is
      // rejected rather than read past the end.
      if (i >= a.size() || j >= b.size() || a[i] != b[j]) return false;
      ++i;
      ++j;
    } else if (step == LineStep::Remove) {
      if (i++ >= a.size()) return false;
    } else if (j++ >= b.size()) {
      return false;
    }
  }
  // Both sides must be used up, otherwise a script that stops early would pass.
  return i == a.size() && j == b.size();
}

TEST(LineMatch, MyersAgreesWithTheTableOnRandomInputs) {
  std::mt19937 random(20260131);
  for (int round = 0; round < 20000; ++round) {
    const auto max_length = static_cast<unsigned>(round % 3 == 0 ? 40 : 12);
    // There are 1 to 4 distinct lines, or up to 12 in every fifth round. So few values make many
    // scripts equally short, which is where the two methods could choose differently.
    const auto alphabet = 1 + random() % (round % 5 == 0 ? 12 : 4);
    // The length runs from 0 to max_length, so empty sides occur as well.
    std::vector<std::uint32_t> a(random() % (max_length + 1));
    std::vector<std::uint32_t> b(random() % (max_length + 1));
    for (auto& line : a) line = random() % alphabet;
    for (auto& line : b) line = random() % alphabet;
    const auto table = internal::match_lines_by_table(a, b);
    const auto myers = internal::match_lines_by_myers(a, b);
    // The table's script is replayed first, so that a wrong reference is not mistaken for a fault
    // in the search.
    ASSERT_TRUE(script_rebuilds(table, a, b)) << "round " << round;
    // The scripts must match step by step; equal length would not be enough.
    ASSERT_EQ(myers, table) << "round " << round;
  }
}

TEST(LineMatch, LinesOnOneSideOnlyLeaveTheScriptAsTheTableHasIt) {
  // Most lines changed, as after a fix that rewrites many lines: the search
  // sets those aside, and the script must not move because of it.
  std::mt19937 random(20261219);
  // Shared lines are numbered 0 to 4 and fresh ones count up from 1000 across all rounds, so a
  // fresh line can never equal another line.
  std::uint32_t fresh = 1000;
  for (int round = 0; round < 20000; ++round) {
    const auto length = static_cast<unsigned>(round % 4 == 0 ? 40 : 14);
    const auto alphabet = 1 + random() % 5;
    const auto unique_share = random() % 101;  // percent of lines found on one side only
    // The draw is 0 to 99 against a share of 0 to 100, so a share of 0 gives no fresh lines and
    // 100 gives nothing else.
    auto line = [&] { return random() % 100 < unique_share ? fresh++ : random() % alphabet; };
    std::vector<std::uint32_t> a(random() % (length + 1));
    std::vector<std::uint32_t> b(random() % (length + 1));
    for (auto& l : a) l = line();
    for (auto& l : b) l = line();
    ASSERT_EQ(internal::match_lines_by_myers(a, b), internal::match_lines_by_table(a, b)) << "round " << round;
  }
}

TEST(LineMatch, MyersAgreesOnLongTextsWithFewEdits) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint32_t> a(300 + random() % 300);
    for (std::uint32_t k = 0; k < a.size(); ++k) a[k] = random() % 50;
    std::vector<std::uint32_t> b = a;
    for (int edit = 0; edit < 15; ++edit) {
      // At least 300 lines less 15 removals remain, so the remainder is never taken by zero.
      const auto at = random() % b.size();
      switch (random() % 3) {
        case 0:
          b.erase(b.begin() + at);
          break;
        case 1:
          b.insert(b.begin() + at, random() % 50);
          break;
        default:
          b[at] = random() % 50;
          break;
      }
    }
    ASSERT_EQ(internal::match_lines_by_myers(a, b), internal::match_lines_by_table(a, b))
        << "round " << round;
  }
}

// Past the table's cell cap the diff must still come out, and right: two texts
// of 5000 lines (25 million cells) with a changed line near each end.
TEST(DiffLines, LargeTextsPastTheTableCap) {
  std::string old_text = numbered_lines(5000);
  std::string new_text = old_text;
  new_text.replace(new_text.find("line 2\n"), 7, "line two\n");
  new_text.replace(new_text.find("line 4999\n"), 10, "");
  const auto lines = diff_lines(old_text, new_text);
  ASSERT_EQ(lines.size(), 5001u);
  EXPECT_EQ(lines[1], (DiffLine{R, "line 2"}));
  EXPECT_EQ(lines[2], (DiffLine{A, "line two"}));
  EXPECT_EQ(lines[4999], (DiffLine{R, "line 4999"}));
  std::size_t changed = 0;
  for (const auto& line : lines) changed += line.kind == E ? 0 : 1;
  EXPECT_EQ(changed, 3u);
}

}  // namespace
}  // namespace quorvel::flow
