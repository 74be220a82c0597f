/*
 * Checks how text is made printable for a terminal: control characters and broken UTF-8 become
 * visible escapes, and padding fills to a width.
 */
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

TEST(EscapeControlChars, OnlyControlsAndBrokenBytes) {
  struct Case {
    // A std::string, so that a case can carry a nul byte among its seven bytes.
    std::string text;
    const char* expected;
  } cases[] = {
      {"plain é 字 \\ text", "plain é 字 \\ text"},
      {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
      {std::string("nul\0cr\r", 7), "nul\\0cr\\r"},
      {"\x1b[31mred\x07"
       "bell\x7f",
       "\\u{1b}[31mred\\u{7}bell\\u{7f}"},
      {"c1 \u0085 \u009b2J \u00a0", "c1 \\u{85} \\u{9b}2J \u00a0"},
      {"bad \xff\xc2 bytes \xe2\x80", "bad \\x{ff}\\x{c2} bytes \\x{e2}\\x{80}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(escape_control_chars(c.text), c.expected);
  }
  EXPECT_EQ(shown_text(false, "\x1b"), "\x1b");
  // Width counts characters: two-byte "é" still gets two spaces.
  EXPECT_EQ(pad_right("é", 3), "é  ");
  EXPECT_EQ(pad_left("12", 3), " 12");
  EXPECT_EQ(pad_right("longer", 3), "longer");
}

}  // namespace
}  // namespace quorvel::cli
