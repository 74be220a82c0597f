/*
 * Prepares text for report output by escaping it on request, padding it into columns and joining
 * lines. No state is kept between calls.
 */
#include "cli/terminal_text.h"

#include "core/unicode.h"

namespace quorvel::cli {

std::string shown_text(bool escape, std::string_view text) {
  return escape ? escape_control_chars(text) : std::string(text);
}

void append_shown_text(std::string& out, bool escape, std::string_view text) {
  if (escape) {
    out += escape_control_chars(text);
  } else {
    out += text;
  }
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::uint64_t count = core::char_count(text);
  // Both numbers are unsigned, so this test also keeps the subtraction from wrapping: 12
  // characters in a width of 14 get 2 spaces, while 5 characters in a width of 3 get none.
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::uint64_t count = core::char_count(text);
  std::string out;
  if (count < width) out.append(width - count, ' ');
  out += text;
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace quorvel::cli
