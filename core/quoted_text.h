// The quoted form in which messages show a value the user wrote: between double
// quotes, with a double quote and a backslash escaped by a backslash, \t \n \r
// and \0 for tab, line feed, carriage return and NUL, and \u{hex} for any other
// control or unprintable character, so a stray escape sequence in a rule file
// never reaches a terminal raw.
//
//   quote_text("a\"b")  // "\"a\\\"b\""
#pragma once

#include <string>
#include <string_view>

namespace quorvel::core {

// `text` is valid UTF-8.
std::string quote_text(std::string_view text);

// The byte-wise form for names and specifications of any bytes: the same
// escapes for a double quote, a backslash, tab, line feed and carriage return,
// \u{hex} for the other ASCII controls and DEL, every other byte as it is.
std::string quote_ascii_controls(std::string_view text);

}  // namespace quorvel::core
