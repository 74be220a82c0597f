// A streaming writer for the indented JSON layout of our reports: two-space
// indentation, members in the order they are written, "{}" and "[]" for empty
// containers, minimal string escaping with non-ASCII text written as UTF-8. It
// appends to one growing buffer and never builds a document tree.
//
//   std::string out;
//   JsonWriter json(out);
//   json.begin_object();
//   json.key("score");
//   json.signed_value(97);
//   json.end_object();   // out == "{\n  \"score\": 97\n}"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Inside an object: the next value is this member's.
  void key(std::string_view name);

  void string_value(std::string_view text);
  // A string already in its quoted and escaped form (core::append_json_string
  // of valid UTF-8), for a text written many times.
  void quoted_string_value(std::string_view quoted);
  void unsigned_value(std::uint64_t number);
  void signed_value(std::int64_t number);
  // The shortest decimal that reads back as the same float, whole numbers with
  // ".0"; null when the value is not finite.
  void float32_value(float number);
  void null_value();

  // False once a string that is not valid UTF-8 was given; it is written as ""
  // instead, so the document is wrong and must be dropped.
  bool ok() const { return ok_; }

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();
  void write_quoted(std::string_view text);

  std::string& out_;
  // One entry per open container: whether it holds an element yet.
  std::vector<bool> has_elements_;
  bool after_key_ = false;
  bool ok_ = true;
};

// The text float32_value writes, without the null case: "0.85", "1.0", "1e-10".
std::string format_float32(float number);

// Appends `text` quoted and escaped as string_value writes it; false, with
// nothing appended, when it is not valid UTF-8.
bool append_quoted_json(std::string& out, std::string_view text);

// Whether append_quoted_json takes `text`; ASCII is checked eight bytes at a time.
bool is_quotable_json(std::string_view text);

}  // namespace quorvel::cli
