// Text laid out for a terminal: padding counted in characters (code points, not
// bytes or display columns), and the escaped form of text that came from outside
// (documents, file names, rule files, model answers), so that an ESC or another
// control character in it cannot move the cursor, recolour or retitle the
// terminal the report is written to.
//
//   pad_right("Static rules", 14)       // "Static rules  "
//   escape_control_chars("a\x1b[2Jb")   // "a\\u{1b}[2Jb"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/terminal_escape.h"

namespace quorvel::cli {

using core::escape_control_chars;

// `text` escaped when `escape` is true, else an unchanged copy.
std::string shown_text(bool escape, std::string_view text);
// The same appended to `out`, with no copy of its own unless it escapes.
void append_shown_text(std::string& out, bool escape, std::string_view text);

// `text` (valid UTF-8) followed by spaces up to `width` characters; never cut.
std::string pad_right(std::string_view text, std::size_t width);

// Spaces up to `width` characters, then `text`; never cut.
std::string pad_left(std::string_view text, std::size_t width);

// Human-readable reports are built as lines and joined with "\n" (no final one).
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace quorvel::cli
