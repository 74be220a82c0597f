#include "core/quoted_text.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "core/unicode.h"

namespace quorvel::core {

namespace {

// Controls, format characters, surrogates, private use, unassigned code points
// and separators other than the plain space do not print as themselves.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  // Text from outside may still be malformed; each byte of it then counts as a
  // character, and its non-ASCII bytes come out as \x{hex}.
  const bool valid = is_valid_utf8(text);
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (!valid && static_cast<unsigned char>(text[offset]) >= 0x80) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\x{%x}", static_cast<unsigned char>(text[offset]));
      out += buffer;
      ++offset;
      continue;
    }
    const auto [c, length] = decode_utf8(text, offset);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_printable(c)) {
          out.append(text.substr(offset, length));
        } else {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        }
    }
    offset += length;
  }
  out += '"';
  return out;
}

std::string quote_ascii_controls(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace quorvel::core
