/*
 * Checks the line diff between a text and its fixed version, as printed with or without colour and
 * with or without escaping of control characters. Longer inputs are built from numbered lines and
 * compared with expected files, while short ones are compared with literals in the tests. Each
 * call passes the old text first and the new text second, and the options decide how the lines are
 * dressed.
 */
#include "cli/diff.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

// Compares with tests/cli/data/diff/<name>; QUORVEL_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(std::filesystem::path(QUORVEL_TEST_DATA) / "diff" / name, actual);
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(RenderDiff, Golden) {
  const std::string long_text = numbered_lines(12);
  std::string one_change = long_text;
  one_change.replace(one_change.find("line 6\n"), 7, "line six\n");
  std::string two_changes = one_change;
  two_changes.replace(two_changes.find("line 11\n"), 8, "");
  two_changes = "preface\n" + two_changes;
  struct Case {
    const char* golden;
    std::string old_text;
    std::string new_text;
    bool color = false;
  } cases[] = {
      {.golden = "one_change.txt", .old_text = long_text, .new_text = one_change},
      {.golden = "one_change_color.txt",
       .old_text = long_text,
       .new_text = one_change,
       .color = true},
      {.golden = "several_changes.txt", .old_text = long_text, .new_text = two_changes},
      {.golden = "several_changes_color.txt",
       .old_text = long_text,
       .new_text = two_changes,
       .color = true},
      {.golden = "no_fixes.txt", .old_text = long_text, .new_text = long_text},
      {.golden = "no_fixes_color.txt", .old_text = long_text, .new_text = long_text, .color = true},
      {.golden = "final_line_break_only.txt",
       .old_text = long_text,
       .new_text = numbered_lines(12).substr(0, long_text.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // render_diff returns no final line break, so one is added to let the expected files end in
    // one.
    expect_golden(c.golden, render_diff(c.old_text, c.new_text, {.color = c.color}) + "\n");
  }
}

TEST(RenderDiff, NoEscapesWithoutColour) {
  EXPECT_EQ(render_diff("a\nb\n", "a\nc\n", {}), "  a\n- b\n+ c");
  // The texts differ only in their final line break, so there is no changed line to show, but they
  // aren't equal either and must not be reported as having no fixes.
  EXPECT_EQ(render_diff("x\n", "x", {}), "···");
  EXPECT_EQ(render_diff("same", "same", {}), "no applicable fixes");
}

// A document's lines must not drive the terminal: on one, their control
// characters are shown escaped in every kind of diff line, coloured or not.
TEST(RenderDiff, EscapesDocumentLinesOnATerminal) {
  const std::string old_text = "keep \x1b]0;title\x07\nold \x1b[2J\n";
  const std::string new_text = "keep \x1b]0;title\x07\nnew \x9b\n";
  EXPECT_EQ(render_diff(old_text, new_text, {.escape_controls = true}),
            "  keep \\u{1b}]0;title\\u{7}\n- old \\u{1b}[2J\n+ new \\x{9b}");
  EXPECT_EQ(render_diff(old_text, new_text, {.color = true, .escape_controls = true}),
            "\x1b[2m  keep \\u{1b}]0;title\\u{7}\x1b[0m\n"
            "\x1b[31m- old \\u{1b}[2J\x1b[0m\n"
            "\x1b[32m+ new \\x{9b}\x1b[0m");
  // Off a terminal (a file or a pipe) the lines are written as they are.
  EXPECT_EQ(render_diff(old_text, new_text, {}),
            "  keep \x1b]0;title\x07\n- old \x1b[2J\n+ new \x9b");
}

}  // namespace
}  // namespace quorvel::cli
