/*
 * Walks JSON text from front to back with one byte position and builds no tree. A typed read skips
 * white space, looks at one character and either consumes the value or builds a type error
 * describing what stands there instead. The caller drives containers: begin_object, then next_key,
 * colon and a value read in turn, or begin_array, then next_element and a value read, until the
 * closing bracket is reported. A failed call may leave the position in the middle of a value, so
 * reading cannot resume after an error.
 */
#include "core/internal/json_cursor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::core::internal {
namespace {

// Deep enough for any configuration, shallow enough that skipping a hostile
// value cannot exhaust the stack.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Takes both letter cases; -1 tells the caller that the character is no hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The string between double quotes with quotes, backslashes and control
// characters escaped, as a type error shows the value it found.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Rough power of ten of a number token whose conversion fell out of range:
// positive means it overflowed, otherwise it underflowed to zero.
std::int64_t decimal_magnitude(std::string_view token) {
  std::size_t i = token.starts_with('-') ? 1 : 0;
  std::int64_t magnitude = 0;
  bool nonzero_seen = false;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') nonzero_seen = true;
    // Counts integer digits from the first nonzero one on: 1e400 gives 1 + 400 = 401, an overflow.
    if (nonzero_seen) ++magnitude;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      // Past the first nonzero digit, fraction digits no longer matter; only zeros ahead of it
      // lower the magnitude. So 0.001e-400 gives -2 - 400 = -402, an underflow.
      if (nonzero_seen) continue;
      if (token[i] != '0') nonzero_seen = true;
      else --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < token.size()) {  // 'e' or 'E'
    ++i;
    bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    // The cap keeps a very long run of exponent digits from overflowing the integer.
    for (; i < token.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent;
}

// The value of a well-formed number token; nothing when it is too large for a
// double. Too small a number reads as zero.
std::optional<double> number_value(std::string_view token) {
  double value = 0;
  // A result out of range leaves value as it was and does not tell in which direction the
  // conversion failed, so decimal_magnitude has to separate overflow from underflow.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc()) return value;
  if (decimal_magnitude(token) > 0) return std::nullopt;
  return token.starts_with('-') ? -0.0 : 0.0;
}

std::string describe_number(std::string_view token) {
  bool integral = token.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    // Signed comes first because the unsigned conversion takes no minus sign. 9223372036854775808
    // misses the signed range by one and is caught by the unsigned try; an integer too large for
    // both is shown as floating point.
    std::int64_t signed_value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), signed_value);
    if (ec == std::errc()) return fmt::format("integer `{}`", signed_value);
    std::uint64_t unsigned_value = 0;
    auto [end2, ec2] = std::from_chars(token.data(), token.data() + token.size(), unsigned_value);
    if (ec2 == std::errc()) return fmt::format("integer `{}`", unsigned_value);
  }
  std::optional<double> value = number_value(token);
  if (!value) return "floating point `inf`";
  std::string shown = fmt::format("{}", *value);
  // Turns 1e+20 into 1e20. The next line gives a whole value such as 2 its ".0", so that it does
  // not read like an integer.
  if (auto plus = shown.find("e+"); plus != std::string::npos) shown.erase(plus + 1, 1);
  if (shown.find_first_of(".e") == std::string::npos) shown += ".0";
  return fmt::format("floating point `{}`", shown);
}

}  // namespace

Error JsonCursor::error_at(std::size_t index, std::string_view message) const {
  std::string_view before = text_.substr(0, index);
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  auto line = static_cast<std::uint64_t>(std::count(before.begin(), before.begin() + line_start, '\n') + 1);
  auto column = static_cast<std::uint64_t>(index - line_start);
  return Error{fmt::format("{} at line {} column {}", message, line, column), std::nullopt, line, column};
}

Error JsonCursor::error(std::string_view message) const { return error_at(pos_, message); }

// For a character looked at but not consumed: one byte further than error(), capped so that a
// fault at the end of the text points at the last byte.
Error JsonCursor::peek_error(std::string_view message) const {
  return error_at(std::min(text_.size(), pos_ + 1), message);
}

// Moves past white space but not past the character it returns, so a second call gives the same
// answer and callers advance pos_ themselves.
std::optional<char> JsonCursor::peek_non_space() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  if (pos_ == text_.size()) return std::nullopt;
  return text_[pos_];
}

// The caller has already consumed the first letter. Each character is taken before it is compared,
// so "nuxl" is reported at the x. What follows the literal is not looked at here: the x of "truex"
// is left for the next call.
Status<> JsonCursor::parse_literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == text_.size()) return fail(error("EOF while parsing a value"));
    if (text_[pos_++] != expected) return fail(error("expected ident"));
  }
  return Ok{};
}

Result<unsigned> JsonCursor::parse_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ == text_.size()) return fail(error("EOF while parsing a string"));
    int digit = hex_value(text_[pos_++]);
    if (digit < 0) return fail(error("invalid escape"));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

Status<> JsonCursor::parse_escape(std::string& out) {
  if (pos_ == text_.size()) return fail(error("EOF while parsing a string"));
  char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return Ok{};
    case '\\': out += '\\'; return Ok{};
    case '/': out += '/'; return Ok{};
    case 'b': out += '\b'; return Ok{};
    case 'f': out += '\f'; return Ok{};
    case 'n': out += '\n'; return Ok{};
    case 'r': out += '\r'; return Ok{};
    case 't': out += '\t'; return Ok{};
    case 'u': break;
    default: return fail(error("invalid escape"));
  }
  auto unit = parse_hex4();
  if (!unit) return fail(unit.error());
  char32_t code_point = *unit;
  if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail(error("invalid unicode code point"));
  if (*unit >= 0xD800 && *unit <= 0xDBFF) {
    if (text_.substr(pos_, 2) != "\\u") return fail(error("lone leading surrogate in hex escape"));
    pos_ += 2;
    auto low = parse_hex4();
    if (!low) return fail(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
    code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, code_point);
  return Ok{};
}

// Reads after the opening quote up to and including the closing one.
Result<std::string> JsonCursor::parse_string_body() {
  std::string out;
  while (true) {
    if (pos_ == text_.size()) return fail(error("EOF while parsing a string"));
    char c = text_[pos_++];
    if (c == '"') return out;
    if (c == '\\') {
      if (auto s = parse_escape(out); !s) return fail(s.error());
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    } else {
      // Bytes above 0x7f are copied as they stand, which relies on the text being valid UTF-8.
      out += c;
    }
  }
}

Result<std::string> JsonCursor::parse_number_token() {
  std::size_t start = pos_;
  // Past the end this yields NUL, which is no digit, sign, point or exponent letter, so the digit
  // loops stop there by themselves.
  auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  if (at(pos_) == '-') ++pos_;
  if (!is_digit(at(pos_))) {
    // Steps over the offending character so that the error points at it.
    if (pos_ < text_.size()) ++pos_;
    return fail(error("invalid number"));
  }
  // A leading zero must stand alone before the point or exponent: 0 and 0.5 pass, 01 is refused.
  if (text_[pos_++] == '0') {
    if (is_digit(at(pos_))) return fail(peek_error("invalid number"));
  } else {
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == '.') {
    ++pos_;
    if (pos_ == text_.size()) return fail(peek_error("EOF while parsing a value"));
    if (!is_digit(at(pos_))) return fail(peek_error("invalid number"));
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    // Has to come before the next line, which indexes the text without a bounds check.
    if (pos_ == text_.size()) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_++])) return fail(error("invalid number"));
    while (is_digit(at(pos_))) ++pos_;
  }
  return std::string(text_.substr(start, pos_ - start));
}

// Called once the next value is known not to be of the wanted kind. A scalar is read through, so
// the error lands on its last byte, and a malformed one reports its own fault in place of the type
// error.
Error JsonCursor::invalid_type(std::string_view expected) {
  auto next = peek_non_space();
  if (!next) return peek_error("EOF while parsing a value");
  std::string found;
  char c = *next;
  if (c == 'n' || c == 't' || c == 'f') {
    ++pos_;
    std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (auto s = parse_literal(rest); !s) return s.error();
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '"') {
    ++pos_;
    auto s = parse_string_body();
    if (!s) return s.error();
    found = "string " + debug_quoted(*s);
  } else if (c == '[') {
    // A container is named without being read, so pos_ stays on the bracket and the reported
    // column is that of the byte before it.
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else if (c == '-' || is_digit(c)) {
    auto token = parse_number_token();
    if (!token) return token.error();
    found = describe_number(*token);
  } else {
    return peek_error("expected value");
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// At the end of the text this answers false too, which leaves the error to the read that follows.
Result<bool> JsonCursor::take_null() {
  auto next = peek_non_space();
  if (next != 'n') return false;
  ++pos_;
  if (auto s = parse_literal("ull"); !s) return fail(s.error());
  return true;
}

// Expects pos_ on the opening bracket. With 128 containers open the next one is refused; depth_
// falls again when next_key or next_element takes the closing bracket.
Status<> JsonCursor::enter() {
  if (depth_ == kMaxDepth) return fail(peek_error("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  return Ok{};
}

Status<> JsonCursor::begin_object(std::string_view expected) {
  if (peek_non_space() != '{') return fail(invalid_type(expected));
  return enter();
}

Status<> JsonCursor::begin_array(std::string_view expected) {
  if (peek_non_space() != '[') return fail(invalid_type(expected));
  return enter();
}

// Testing for the brace before the comma lets an empty object end at once; the flag tells whether
// a comma is due before the key.
Result<std::optional<std::string>> JsonCursor::next_key(bool& first) {
  auto c = peek_non_space();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c == '}') {
    ++pos_;
    --depth_;
    // An empty optional marks the end, distinct from the key "", which is a present string of
    // length zero.
    return std::optional<std::string>();
  }
  if (!first) {
    if (*c != ',') return fail(peek_error("expected `,` or `}`"));
    ++pos_;
    c = peek_non_space();
    if (!c) return fail(peek_error("EOF while parsing a value"));
    // Without this second look, {"a":1,} would be reported as a key that is not a string.
    if (*c == '}') return fail(peek_error("trailing comma"));
  }
  first = false;
  if (*c != '"') return fail(peek_error("key must be a string"));
  ++pos_;
  auto key = parse_string_body();
  if (!key) return fail(key.error());
  return std::optional<std::string>(std::move(*key));
}

Status<> JsonCursor::colon() {
  auto c = peek_non_space();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return fail(peek_error("expected `:`"));
  ++pos_;
  return Ok{};
}

// Leaves pos_ on the element, which the caller must read before asking again. In [,1] the flag is
// still true, so the comma is refused by the value read and not here.
Result<bool> JsonCursor::next_element(bool& first) {
  auto c = peek_non_space();
  if (!c) return fail(peek_error("EOF while parsing a list"));
  if (*c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (*c != ',') return fail(peek_error("expected `,` or `]`"));
    ++pos_;
    c = peek_non_space();
    if (!c) return fail(peek_error("EOF while parsing a value"));
    if (*c == ']') return fail(peek_error("trailing comma"));
  }
  first = false;
  return true;
}

Result<std::string> JsonCursor::read_string(std::string_view expected) {
  if (peek_non_space() != '"') return fail(invalid_type(expected));
  ++pos_;
  return parse_string_body();
}

Result<bool> JsonCursor::read_bool(std::string_view expected) {
  auto c = peek_non_space();
  // At the end of the text c is empty and differs from both letters, so invalid_type gets to
  // report the EOF.
  if (c != 't' && c != 'f') return fail(invalid_type(expected));
  ++pos_;
  if (auto s = parse_literal(*c == 't' ? "rue" : "alse"); !s) return fail(s.error());
  return *c == 't';
}

Result<double> JsonCursor::read_number(std::string_view expected) {
  auto c = peek_non_space();
  if (!c || (*c != '-' && !is_digit(*c))) return fail(invalid_type(expected));
  auto token = parse_number_token();
  if (!token) return fail(token.error());
  // Only too large a number fails: 1e400 is out of range, while 1e-400 reads as 0.
  std::optional<double> value = number_value(*token);
  if (!value) return fail(error("number out of range"));
  return *value;
}

// Recurses through skip_value for nested containers, bounded by the limit in enter(). Keys are
// decoded and dropped, so a key given twice is accepted here.
Status<> JsonCursor::skip_container(char open) {
  if (auto s = enter(); !s) return s;
  bool first = true;
  while (true) {
    if (open == '{') {
      auto key = next_key(first);
      if (!key) return fail(key.error());
      // The test above is for a failed read, this one for the closing brace.
      if (!*key) return Ok{};
      if (auto s = colon(); !s) return s;
    } else {
      auto more = next_element(first);
      if (!more) return fail(more.error());
      if (!*more) return Ok{};
    }
    if (auto s = skip_value(); !s) return s;
  }
}

// Holds skipped values to the rules of the typed reads: strings are decoded, so a bad escape still
// fails.
Status<> JsonCursor::skip_value() {
  auto c = peek_non_space();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  switch (*c) {
    case '{':
    case '[': return skip_container(*c);
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return fail(s.error());
      return Ok{};
    }
    case 'n': ++pos_; return parse_literal("ull");
    case 't': ++pos_; return parse_literal("rue");
    case 'f': ++pos_; return parse_literal("alse");
    default: break;
  }
  if (*c != '-' && !is_digit(*c)) return fail(peek_error("expected value"));
  auto token = parse_number_token();
  if (!token) return fail(token.error());
  // Converted only for the range check, so a number read_number would refuse is refused here as
  // well.
  if (!number_value(*token)) return fail(error("number out of range"));
  return Ok{};
}

Status<> JsonCursor::finish() {
  // The error points at the first character that is not white space.
  if (peek_non_space()) return fail(peek_error("trailing characters"));
  return Ok{};
}

}  // namespace quorvel::core::internal
