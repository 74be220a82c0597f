// A pull reader over JSON text, for records that must see every key (so a key
// given twice can be refused) and must say where a fault is. Errors read like
// this: "invalid type: string \"x\", expected a boolean at line 1 column 15".
// Columns count bytes: a fault found while looking at a character points at
// that character; a fault in a value already read points at its last byte.
//
//   JsonCursor cursor(text);
//   if (auto s = cursor.begin_object("struct Thing"); !s) return fail(s.error());
//   bool first = true;
//   while (true) {
//     auto key = cursor.next_key(first);
//     if (!key) return fail(key.error());
//     if (!*key) break;
//     ...
//   }
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::core::internal {

class JsonCursor {
 public:
  // `text` must be valid UTF-8 and outlive the cursor.
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Consumes a null (true) or leaves any other value in place (false).
  Result<bool> take_null();

  // '{' or '[' of a value that must be an object or an array; any other value is
  // a type error naming `expected`.
  Status<> begin_object(std::string_view expected);
  Status<> begin_array(std::string_view expected);

  // The next key of the open object, or nothing at its closing brace. `first`
  // starts true for each object. The ':' after the key is left for colon().
  Result<std::optional<std::string>> next_key(bool& first);
  Status<> colon();

  // True when another element of the open array follows, false at its end.
  Result<bool> next_element(bool& first);

  Result<std::string> read_string(std::string_view expected);
  Result<bool> read_bool(std::string_view expected);
  Result<double> read_number(std::string_view expected);

  // Reads past any well-formed value.
  Status<> skip_value();

  // Only white space may follow the document.
  Status<> finish();

  // An error at the end of what has been read.
  Error error(std::string_view message) const;

 private:
  Error error_at(std::size_t index, std::string_view message) const;
  Error peek_error(std::string_view message) const;
  std::optional<char> peek_non_space();
  Result<std::string> parse_string_body();
  Status<> parse_escape(std::string& out);
  Result<unsigned> parse_hex4();
  Result<std::string> parse_number_token();
  Status<> parse_literal(std::string_view rest);
  Error invalid_type(std::string_view expected);
  Status<> enter();
  Status<> skip_container(char open);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace quorvel::core::internal
