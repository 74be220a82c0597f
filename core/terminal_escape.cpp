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

// Length of the valid UTF-8 sequence at `offset`, or 0 when the bytes there do
// not form one (file names on Linux are any bytes but "/" and NUL).
std::size_t valid_sequence_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  if (offset + length > text.size()) return 0;
  return is_valid_utf8(text.substr(offset, length)) ? length : 0;
}

}  // namespace

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t length = valid_sequence_length(text, offset);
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
