/*
 * Checks, decodes, encodes and measures UTF-8 text, and asks ICU for character properties and case
 * mapping. Validation is strict and meant to come first: the decoding, trimming and counting
 * functions trust the byte structure and do not repeat its checks. The trimming functions return
 * views into the caller's text, while case mapping builds a new string.
 */
#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/fatal.h"

namespace quorvel::core {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Where the first byte at or past `from` with its high bit set lies, or n.
std::size_t skip_ascii(const std::uint8_t* s, std::size_t from, std::size_t n) {
  std::size_t i = from;
  // Eight bytes are tested per step, and memcpy permits any alignment. The mask only tells that
  // some byte in the word is non-ASCII, whatever the byte order, so the byte loop below finds
  // which one and also handles a tail shorter than eight.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view text) {
  return skip_ascii(reinterpret_cast<const std::uint8_t*>(text.data()), 0, text.size()) == text.size();
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      i = skip_ascii(s, i, n);
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // C0 and C1 are left out because they could only begin overlong two-byte forms, which is why
    // the range check further down needs no case for length 2.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // Must precede the loop, which reads len - 1 bytes past the lead.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const std::uint8_t c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Returns 0 when no valid character starts at offset, which must be below text.size(). The lead
// byte proposes a length and is_valid_utf8 then judges just that slice, so later damage in the
// text has no effect here.
std::size_t valid_utf8_sequence_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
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

// Expects offset to be at the lead byte of a valid multibyte character; only truncation is caught.
// Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t offset) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::uint8_t b = s[offset];
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (offset + len > text.size()) fatal("decode_utf8: truncated character");
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[offset + k] & 0x3F);
  return {cp, len};
}

// Decodes the character that ends at offset, stepping back over continuation bytes to its lead.
// The offset must be above 0, or the subtraction wraps.
DecodedChar decode_utf8_before(std::string_view text, std::size_t offset) {
  std::size_t start = offset - 1;
  while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  return decode_utf8(text, start);
}

// The value's size picks one to four bytes: U+00E9 gives C3 A9. Surrogates and values past
// U+10FFFF are not rejected, so callers must pass a real character.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Both ends of the text count as boundaries, and the end is handled before text[offset] would read
// past it.
bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return (static_cast<std::uint8_t>(text[offset]) & 0xC0) != 0x80;
}

bool is_white_space_beyond_ascii(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic_beyond_ascii(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Wider than decimal digits: Roman numeral characters and fractions such as ½ count too.
bool is_numeric_beyond_ascii(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_uppercase_beyond_ascii(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

// Narrower on numbers than is_numeric_beyond_ascii: ½ is numeric but no word character. Combining
// marks and joiners are included so that they do not split a word.
bool is_word_char_beyond_ascii(char32_t c) {
  const auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC) || u_hasBinaryProperty(uc, UCHAR_JOIN_CONTROL)) {
    return true;
  }
  const auto type = u_charType(uc);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION;
}

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Opened on first use and shared by all later calls; initialization of a local static is
// thread-safe, and the map is closed at program exit.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* created = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) fatal("ICU case map opens");
    return std::unique_ptr<UCaseMap, CaseMapCloser>(created);
  }();
  return map.get();
}

// Mapping can change the byte length, so the first try has 16 spare bytes. On overflow ICU reports
// the length it needs: 20 input bytes get a 36-byte buffer, and if the result takes 60, the second
// try has exactly 60.
template <class MapFn>
std::string map_case(std::string_view text, MapFn fn) {
  if (text.empty()) return {};
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = fn(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                               text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    // An exact fit leaves no room for a terminator, which ICU reports as a warning, not a failure,
    // so it passes here.
    if (U_FAILURE(status)) fatal("ICU case mapping fails on valid UTF-8");
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  fatal("ICU case mapping does not settle on a buffer size");
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto d = decode_utf8(text, i);
    if (!is_white_space(d.code_point)) break;
    i += d.length;
  }
  return text.substr(i);
}

// Works backwards from the end, so the cost depends on the trailing white space and not on the
// text's length.
std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto d = decode_utf8_before(text, end);
    if (!is_white_space(d.code_point)) break;
    end -= d.length;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

// Also true for empty text.
bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

// Counts at lead bytes and skips continuation bytes. A lead of F0 or above means a character past
// U+FFFF, which takes a surrogate pair, so "a😀" gives 1 + 2 = 3.
std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if ((b & 0xC0) == 0x80) continue;
    units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::uint64_t char_count(std::string_view text) {
  std::uint64_t count = 0;
  for (const char ch : text) count += (static_cast<std::uint8_t>(ch) & 0xC0) != 0x80;
  return count;
}

// Folds only A to Z, so É and é stay different. Sizes are compared first because std::equal reads
// as many bytes from b as a holds.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace quorvel::core
