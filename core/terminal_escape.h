// The escaped form of text that came from outside (documents, file names, rule
// files, model answers) for a terminal, so that an ESC or another control
// character in it cannot move the cursor, recolour or retitle the terminal.
//
//   escape_control_chars("a\x1b[2Jb")   // "a\\u{1b}[2Jb"
#pragma once

#include <string>
#include <string_view>

namespace quorvel::core {

// C0 controls other than tab and line feed, DEL and the C1 controls are written
// as \r, \0 or \u{hex}; bytes that are not valid UTF-8 as \x{hex}. Everything
// else, backslashes included, is copied unchanged.
std::string escape_control_chars(std::string_view text);

}  // namespace quorvel::core
