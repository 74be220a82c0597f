// Lenient UTF-8 walking for text bound for the screen, which may come from file
// names or documents that are not valid UTF-8: a byte that does not start a
// valid sequence reads as U+FFFD and moves on by one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::term::internal {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point = kReplacement;
  std::size_t length = 1;
};

Decoded decode_lenient(std::string_view text, std::size_t offset);

void append_utf8(std::string& out, char32_t c);

// Code points, each invalid byte counted as one.
std::size_t count_chars(std::string_view text);

// Byte offset of the character at index `chars` (the size when past the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);

// C0 controls, DEL and the C1 controls.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace quorvel::term::internal
