#include "term/internal/utf8.h"

#include "core/unicode.h"

namespace quorvel::term::internal {

Decoded decode_lenient(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = core::valid_utf8_sequence_length(text, offset);
  if (length == 0) return {};
  return {core::decode_utf8(text.substr(offset, length), 0).code_point, length};
}

void append_utf8(std::string& out, char32_t c) { core::append_utf8(out, c); }

// Both walk ASCII a byte at a time without decoding: drafts and transcripts
// are mostly ASCII, and these run over whole lines on every keystroke.
std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : decode_lenient(text, i).length;
  }
  return count;
}

std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : decode_lenient(text, i).length;
  }
  return i;
}

}  // namespace quorvel::term::internal
