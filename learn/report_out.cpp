/*
 * Prepares text for a terminal or a message and writes it out. ReportOut::line escapes and ends a
 * line, then hands the bytes to the write of the subclass. quoted_literal first passes its input
 * through lossy_utf8, so its decoding loop works on repaired text.
 */
#include "learn/report_out.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/terminal_escape.h"
#include "core/unicode.h"

namespace quorvel::learn {

core::Status<> ReportOut::line(std::string_view text) {
  std::string bytes = core::escape_control_chars(text);
  // Added after the escaping, so the line feed that ends the line is not itself subject to it.
  bytes += '\n';
  return write(bytes);
}

core::Status<> StreamReport::write(std::string_view bytes) {
  // Cleared so that a value left by an earlier call is not reported; a failure that sets none is
  // shown as EIO.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size() || std::fflush(stream_) != 0) {
    return core::fail_message(std::generic_category().message(errno != 0 ? errno : EIO));
  }
  return core::Ok{};
}

// The lead byte proposes a length and the whole sequence must then validate. E2 82 41 fails as
// three bytes, 82 fails alone, and the result is two U+FFFD and an A.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + len <= bytes.size() && core::is_valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string quoted_literal(std::string_view raw) {
  const std::string text = lossy_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const core::DecodedChar c = core::decode_utf8(text, i);
    switch (c.code_point) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c.code_point));
        } else {
          out.append(text.substr(i, c.length));
        }
    }
    i += c.length;
  }
  out += '"';
  return out;
}

}  // namespace quorvel::learn
