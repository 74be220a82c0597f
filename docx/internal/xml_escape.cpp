/*
 * Turns arbitrary bytes into text fit for XML content or a quoted attribute value. Both public
 * functions run the same loop and differ only in how they write the apostrophe. ASCII is handled
 * byte by byte; longer sequences are first checked as UTF-8 and then against the characters XML
 * allows.
 */
#include "docx/internal/xml_escape.h"

#include "core/unicode.h"
#include "docx/internal/xml_reader.h"

namespace quorvel::docx {
namespace {

// Length of the valid UTF-8 character at `at`, or 0.
std::size_t valid_char_length(std::string_view text, std::size_t at) {
  // The size check makes a sequence cut off at the end of the text count as invalid instead of
  // reading past it.
  for (std::size_t length = 1; length <= 4 && at + length <= text.size(); ++length) {
    if (core::is_valid_utf8(text.substr(at, length))) return length;
  }
  return 0;
}

std::string escape(std::string_view text, bool apostrophe) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++at;
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += apostrophe ? "&apos;" : "'"; break;
        default:
          if (is_xml_char(static_cast<unsigned char>(c))) out += c;
      }
      continue;
    }
    const std::size_t length = valid_char_length(text, at);
    if (length == 0) {
      // One U+FFFD stands for one bad byte. Moving on by a single byte lets a valid character
      // right after it be read normally.
      out += "\uFFFD";
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    // U+FFFE, for example, is valid UTF-8 but not an XML character, so it is dropped without a
    // substitute.
    if (is_xml_char(core::decode_utf8(character, 0).code_point)) out += character;
    at += length;
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escape(text, false); }

std::string xml_escape_text(std::string_view text) { return escape(text, true); }

}  // namespace quorvel::docx
