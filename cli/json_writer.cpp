#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/fatal.h"
#include "core/json_string.h"
#include "core/unicode.h"

namespace quorvel::cli {

std::string format_float32(float number) {
  char buffer[64];
  // Without a format argument to_chars gives the shortest text that reads back
  // as the same float.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (error != std::errc()) core::fatal("format_float32: buffer too small");
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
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
  out_ += format_float32(number);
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
  out_ += '\n';
  out_.append(2 * has_elements_.size(), ' ');
}

void JsonWriter::write_quoted(std::string_view text) {
  if (!core::is_valid_utf8(text)) {
    ok_ = false;
    out_ += "\"\"";
    return;
  }
  core::append_json_string(out_, text);
}

}  // namespace quorvel::cli
