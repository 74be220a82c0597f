// Escaping new text for the parts this folder writes. Text that comes from
// findings (messages, suggestions, AI rewrites) may hold characters XML 1.0
// forbids, such as U+0000 or U+001B: they are dropped here, and invalid UTF-8
// becomes U+FFFD, so a revised package always parses.
//
//   out += "<w:t>" + xml_escape_text(replacement) + "</w:t>";
#pragma once

#include <string>
#include <string_view>

namespace quorvel::docx {

// "&", "<", ">" and the double quote become entity references; the apostrophe
// is kept as it is. Used for the comments part.
std::string xml_escape(std::string_view text);

// All five predefined entities, the apostrophe included. Used for the runs and
// tracked changes written into the main document part.
std::string xml_escape_text(std::string_view text);

}  // namespace quorvel::docx
