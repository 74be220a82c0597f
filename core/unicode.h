// Unicode helpers over UTF-8 text: decoding, the character properties the core
// relies on (White_Space, Alphabetic, Numeric, Uppercase, word characters), full
// case mapping and UTF-16 lengths. Text that reaches these helpers is valid
// UTF-8; it is checked with is_valid_utf8 where it enters the program.
//
//   auto [cp, len] = decode_utf8(text, offset);
//   if (is_white_space(cp)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::core {

struct DecodedChar {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes taken by the character, 1 to 4
};

bool is_valid_utf8(std::string_view text);

// Length of the valid UTF-8 sequence starting at `offset` (below text.size()),
// or 0 when the bytes there do not form one; for walking text that may not be
// valid UTF-8, such as file names.
std::size_t valid_utf8_sequence_length(std::string_view text, std::size_t offset);

// Decodes the character starting at `offset`, which must be a character boundary
// of valid UTF-8 text and below text.size().
DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t offset);
inline DecodedChar decode_utf8(std::string_view text, std::size_t offset) {
  const auto b = static_cast<unsigned char>(text[offset]);
  if (b < 0x80) return {b, 1};
  return decode_utf8_multibyte(text, offset);
}

// Decodes the character that ends just before `offset` (offset > 0).
DecodedChar decode_utf8_before(std::string_view text, std::size_t offset);

void append_utf8(std::string& out, char32_t code_point);

bool is_char_boundary(std::string_view text, std::size_t offset);

// The character classes answer ASCII inline and ask ICU only past it; the
// *_beyond_ascii forms take a character at or above U+0080.
bool is_white_space_beyond_ascii(char32_t c);
bool is_alphabetic_beyond_ascii(char32_t c);
bool is_numeric_beyond_ascii(char32_t c);
bool is_uppercase_beyond_ascii(char32_t c);
bool is_word_char_beyond_ascii(char32_t c);

// The White_Space property.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_white_space_beyond_ascii(c);
}
// The Alphabetic property.
inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return is_alphabetic_beyond_ascii(c);
}
// General categories Nd, Nl and No.
inline bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return is_numeric_beyond_ascii(c);
}
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
  return is_alphabetic_beyond_ascii(c) || is_numeric_beyond_ascii(c);
}
// The Uppercase property.
inline bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return is_uppercase_beyond_ascii(c);
}
// Alphabetic, a combining mark, a decimal digit, connector punctuation or a
// join control.
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return is_word_char_beyond_ascii(c);
}

// Whether every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

// For scanning text eight bytes at a time: the high bit of each byte of the
// result is set exactly where that byte of `word` is zero (no carry runs from
// one byte into the next). `word ^ ('x' * 0x0101010101010101)` finds 'x'.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  return ~(((word & ~kHigh) + ~kHigh) | word) & kHigh;
}

// Full-string case mapping with the root locale (so "ß" upper-cases to "SS").
// Equal once ASCII letters are folded to lower case; other bytes must match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
bool is_blank(std::string_view text);

// UTF-16 code units of valid UTF-8 text, counted from the lead bytes: one per
// character, two for a character above U+FFFF.
std::uint64_t utf16_length(std::string_view text);

// Number of characters (code points) of valid UTF-8 text.
std::uint64_t char_count(std::string_view text);

}  // namespace quorvel::core
