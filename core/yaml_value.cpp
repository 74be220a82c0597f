/*
 * Gives YAML nodes their typed meaning and words the errors when a node does not fit. Only a plain
 * scalar without a tag can be null, a boolean or a number; the predicates at the top settle that
 * from its text, and the message builders and read functions rest on them. The read functions
 * return either a value or a YamlError carrying the caller's path and the node's mark. Nothing
 * here keeps state between calls.
 */
#include "core/yaml_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/quoted_text.h"

namespace quorvel::core {

namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// The gate for all schema reading: quoting, block style or a written tag each keep a scalar from
// being read as null or a number.
bool is_plain_untagged(const YamlNode& node) {
  return node.kind == YamlNodeKind::Scalar && node.style == ScalarStyle::Plain && node.tag.empty();
}

bool is_bool_word(std::string_view s) {
  return s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE";
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  // Empty input is refused, so a bare "0x", "0o" or "-" does not pass as a number with no digits.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Removes one sign at most, so "+-5" leaves "-5", which then fails the digit test.
std::string_view strip_sign(std::string_view s, bool& negative) {
  negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s;
}

// A whole number in the spellings YAML 1.2 reads as an integer.
std::optional<double> integer_value(std::string_view s) {
  int base = 10;
  std::string_view digits;
  bool negative = false;
  // The prefixes are matched before any sign is removed, so "-0x1F" falls to the decimal branch,
  // fails there on the "x" and ends up as text.
  if (s.starts_with("0x")) {
    base = 16;
    digits = s.substr(2);
    if (!all_of(digits, is_hex)) return std::nullopt;
  } else if (s.starts_with("0o")) {
    base = 8;
    digits = s.substr(2);
    if (!all_of(digits, is_octal)) return std::nullopt;
  } else {
    // Leading zeros do not mean octal here: "010" is ten, and only "0o10" is eight.
    digits = strip_sign(s, negative);
    if (!all_of(digits, is_digit)) return std::nullopt;
  }
  double value = 0;
  for (char c : digits) {
    // Setting bit 0x20 folds A-F to a-f, so "F" gives 15 and "0x1F" becomes 1 * 16 + 15 = 31.
    const int digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + digit;
  }
  if (base == 10) {
    // Parse again exactly; the loop above rounds long numbers at every step.
    double exact = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
    // If the digits are out of range for a double, from_chars leaves no usable result and the
    // loop's value stands.
    if (error == std::errc() && end == digits.data() + digits.size()) value = exact;
  }
  return negative ? -value : value;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, .inf and .nan.
std::optional<double> decimal_value(std::string_view s) {
  bool negative = false;
  const std::string_view body = strip_sign(s, negative);
  // Infinity may carry a sign, so the unsigned body is compared; NaN is compared with the whole
  // text, which leaves "-.nan" as plain text.
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // The shape is checked by hand before from_chars, which would also accept words such as "inf"
  // and "nan" that YAML reads as text here.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    // "1." and ".5" are numbers, but a lone "." has digits on neither side.
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  } else if (int_digits == 0) {
    return std::nullopt;
  }
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" stay text.
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover characters rule the number out, which keeps text such as "1.2.3" or "5px" a string.
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

bool is_plain_null(const YamlNode& node) {
  if (!is_plain_untagged(node)) return false;
  const std::string& s = node.text;
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<double> plain_number(const YamlNode& node) {
  if (!is_plain_untagged(node)) return std::nullopt;
  // Integers are tried first since only that reader knows the 0x and 0o forms; whatever it refuses
  // may still be a decimal.
  if (auto value = integer_value(node.text)) return value;
  return decimal_value(node.text);
}

bool is_yaml_string(const YamlNode& node) {
  if (node.kind != YamlNodeKind::Scalar) return false;
  // Any written tag makes a scalar text here, whichever tag it is, because a tagged node fails the
  // plain test.
  if (node.tag == kStrTag || !is_plain_untagged(node)) return true;
  return !is_plain_null(node) && !is_bool_word(node.text) && !plain_number(node);
}

std::string describe_found(const YamlNode& node) {
  if (node.kind == YamlNodeKind::Mapping) return "map";
  if (node.kind == YamlNodeKind::Sequence) return "sequence";
  // Inside this branch the scalar is known to be null, a boolean or a number, so once the first
  // three are ruled out only a decimal, .inf or .nan remains.
  if (!is_yaml_string(node)) {
    if (is_plain_null(node)) return "unit value";
    if (is_bool_word(node.text)) return "boolean `" + node.text + "`";
    if (integer_value(node.text)) return "integer `" + node.text + "`";
    return "floating point `" + node.text + "`";
  }
  return "string " + quote_text(node.text);
}

std::string index_path(std::string_view parent, std::size_t index) {
  return std::string(parent) + "[" + std::to_string(index) + "]";
}

std::string key_path(std::string_view parent, std::string_view key) {
  // At the top level there is no parent, and the key stands alone without a leading dot.
  if (parent.empty()) return std::string(key);
  return std::string(parent) + "." + std::string(key);
}

YamlError invalid_type(const YamlNode& node, std::string_view expected, std::string path) {
  return {"invalid type: " + describe_found(node) + ", expected " + std::string(expected), std::move(path),
          node.mark};
}

// The caller supplies the mark because an absent field has no node of its own to point at.
YamlError missing_field(std::string_view field, std::optional<YamlMark> mark, std::string path) {
  return {"missing field `" + std::string(field) + "`", std::move(path), mark};
}

YamlError duplicate_field(std::string_view field, const YamlNode& key, std::string path) {
  // The mark is that of the key passed in, so passing the repeated key points the user at the
  // repetition.
  return {"duplicate field `" + std::string(field) + "`", std::move(path), key.mark};
}

YamlError unknown_field(std::string_view field, std::string_view expected, const YamlNode& key,
                        std::string path) {
  return {"unknown field `" + std::string(field) + "`, expected " + std::string(expected), std::move(path),
          key.mark};
}

std::string one_of_fields(const std::vector<std::string_view>& fields) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(fields[i]) + "`";
  }
  return out;
}

Result<std::string, YamlError> read_field_name(const YamlNode& key, const std::string& path) {
  if (key.kind != YamlNodeKind::Scalar) return fail(invalid_type(key, "field identifier", path));
  // The key's text is taken without schema reading, so a plain 1 or null used as a key is named
  // "1" or "null".
  return key.text;
}

Result<std::string, YamlError> read_text(const YamlNode& node, const std::string& path) {
  if (node.kind != YamlNodeKind::Scalar) return fail(invalid_type(node, "a string", path));
  // No schema reading happens here either: a plain 42 gives "42", a plain ~ gives "~", and an
  // empty value gives an empty string.
  return node.text;
}

Result<std::optional<std::string>, YamlError> read_optional_text(const YamlNode& node,
                                                                 const std::string& path) {
  // Has to come before read_text, which would return the null's spelling as text. A quoted "~" is
  // not a plain null and stays text.
  if (is_plain_null(node)) return std::optional<std::string>();
  auto text = read_text(node, path);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<double, YamlError> read_number(const YamlNode& node, const std::string& path) {
  // .inf and .nan count as numbers and are returned as such, while a quoted "5" is refused as a
  // string.
  if (auto value = plain_number(node)) return *value;
  return fail(invalid_type(node, "f64", path));
}

Result<std::uint64_t, YamlError> read_unsigned(const YamlNode& node, const std::string& path) {
  const std::string_view s = node.text;
  // Separates the two kinds of error: 1.5, a word or a quoted number is an invalid type, while a
  // whole number that does not fit is reported further down as an invalid value. It also
  // guarantees at least one digit from here on.
  if (!is_plain_untagged(node) || !integer_value(s)) return fail(invalid_type(node, "u64", path));
  int base = 10;
  std::string_view digits = s;
  if (s.starts_with("0x") || s.starts_with("0o")) {
    base = s[1] == 'x' ? 16 : 8;
    digits = s.substr(2);
  } else if (s.starts_with("+")) {
    // from_chars does not accept a leading plus, so it is removed first.
    digits = s.substr(1);
  }
  std::uint64_t value = 0;
  // Parsed again from the text, not taken from the double above, since a double cannot hold every
  // integer beyond 2^53. 18446744073709551615 is accepted and one more is out of range.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (s.starts_with("-") || error != std::errc() || end != digits.data() + digits.size()) {
    // A negative number is zero only when all its digits are zero.
    if (s.starts_with("-") && digits.find_first_not_of("-0") == std::string_view::npos) return 0;
    return fail(YamlError{"invalid value: integer `" + node.text + "`, expected u64", path, node.mark});
  }
  return value;
}

Result<std::vector<std::string>, YamlError> read_text_list(const YamlNode& node, const std::string& path) {
  std::vector<std::string> out;
  // A key with nothing after it gives an empty list, but a written ~ or null is not empty text and
  // is refused as a unit value.
  if (is_plain_untagged(node) && node.text.empty()) return out;
  if (node.kind != YamlNodeKind::Sequence) return fail(invalid_type(node, "a sequence", path));
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    // The item's index goes into its path, so a mapping as third item of "patterns" is reported at
    // "patterns[2]". The first bad item ends the reading and the items gathered so far are
    // dropped.
    auto text = read_text(node.items[i], index_path(path, i));
    if (!text) return fail(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace quorvel::core
