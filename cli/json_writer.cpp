#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/fatal.h"
#include "core/json_string.h"
#include "core/unicode.h"

namespace quorvel::cli {

namespace {

// What a scan of a text found: a byte past ASCII (so a UTF-8 check is due),
// and a byte that JSON must escape (below U+0020, the quote, the backslash).
struct ByteScan {
  bool non_ascii = false;
  bool escaped = false;
};

// Eight bytes at a time: keys and most values are short ASCII with nothing to
// escape, and are then copied as they stand.
ByteScan scan_bytes(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto below_space = [&](std::uint64_t word) {
    return ~((((word & ~kHigh) + (kHigh - 0x20 * kOnes)) | word)) & kHigh;
  };
  std::uint64_t high = 0;
  std::uint64_t escaped = 0;
  const auto add = [&](std::uint64_t word) {
    high |= word & kHigh;
    escaped |= below_space(word) | core::zero_bytes(word ^ ('"' * kOnes)) | core::zero_bytes(word ^ ('\\' * kOnes));
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    add(word);
  }
  if (i < text.size()) {
    // The last bytes padded with a letter, which neither test flags.
    std::uint64_t word = 'a' * kOnes;
    std::memcpy(&word, text.data() + i, text.size() - i);
    add(word);
  }
  return {.non_ascii = high != 0, .escaped = escaped != 0};
}

void append_float32(std::string& out, float number) {
  char buffer[64];
  // Without a format argument to_chars gives the shortest text that reads back
  // as the same float.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (error != std::errc()) core::fatal("format_float32: buffer too small");
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// A line break and the indentation of up to this many levels in one piece.
constexpr std::size_t kIndentLevels = 16;
constexpr std::string_view kIndent =
    "\n                                ";
static_assert(kIndent.size() == 1 + 2 * kIndentLevels);

}  // namespace

std::string format_float32(float number) {
  std::string text;
  append_float32(text, number);
  return text;
}

bool is_quotable_json(std::string_view text) { return !scan_bytes(text).non_ascii || core::is_valid_utf8(text); }

bool append_quoted_json(std::string& out, std::string_view text) {
  const ByteScan scan = scan_bytes(text);
  if (scan.non_ascii && !core::is_valid_utf8(text)) return false;
  if (scan.escaped) {
    core::append_json_string(out, text);
    return true;
  }
  out += '"';
  out += text;
  out += '"';
  return true;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  if (has_elements_.empty() || after_key_) core::fatal("JsonWriter: key outside an object");
  begin_value();
  write_quoted(name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::string_value(std::string_view text) {
  begin_value();
  write_quoted(text);
}

void JsonWriter::quoted_string_value(std::string_view quoted) {
  begin_value();
  out_ += quoted;
}

void JsonWriter::unsigned_value(std::uint64_t number) {
  begin_value();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, end);
}

void JsonWriter::signed_value(std::int64_t number) {
  begin_value();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, end);
}

void JsonWriter::float32_value(float number) {
  if (!std::isfinite(number)) {
    null_value();
    return;
  }
  begin_value();
  append_float32(out_, number);
}

void JsonWriter::null_value() {
  begin_value();
  out_ += "null";
}

// A value inside a container starts on its own line, after the previous
// element's ","; a member's value follows its key on the same line.
void JsonWriter::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  if (has_elements_.back()) out_ += ',';
  has_elements_.back() = true;
  new_line();
}

void JsonWriter::open(char bracket) {
  begin_value();
  out_ += bracket;
  has_elements_.push_back(false);
}

void JsonWriter::close(char bracket) {
  if (has_elements_.empty() || after_key_) core::fatal("JsonWriter: unbalanced close");
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (had_elements) new_line();
  out_ += bracket;
}

void JsonWriter::new_line() {
  const std::size_t depth = has_elements_.size();
  if (depth <= kIndentLevels) {
    out_.append(kIndent.substr(0, 1 + 2 * depth));
    return;
  }
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void JsonWriter::write_quoted(std::string_view text) {
  if (append_quoted_json(out_, text)) return;
  ok_ = false;
  out_ += "\"\"";
}

}  // namespace quorvel::cli
