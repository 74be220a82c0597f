/*
 * Walks the text one UTF-8 character at a time and checks for a valid sequence before decoding, so
 * malformed bytes are escaped singly and never reach the decoder.
 */
#include "core/terminal_escape.h"

#include <cstdio>

#include "core/unicode.h"

namespace quorvel::core {

namespace {

bool is_control(char32_t c) {
  return (c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F);
}

void append_hex_escape(std::string& out, const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t length = valid_utf8_sequence_length(text, offset);
    // Consuming just one byte lets a good character right after a stray one survive: C3 28 becomes
    // \x{c3} followed by a plain parenthesis.
    if (length == 0) {
      append_hex_escape(out, "\\x{%x}", static_cast<unsigned char>(text[offset]));
      ++offset;
      continue;
    }
    const char32_t c = decode_utf8(text, offset).code_point;
    if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\0') {
      out += "\\0";
    } else if (is_control(c)) {
      append_hex_escape(out, "\\u{%x}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(offset, length));
    }
    offset += length;
  }
  return out;
}

}  // namespace quorvel::core
