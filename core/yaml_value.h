// Typed reading of YAML nodes for the rule-file and manifest records: what a
// plain scalar means (null, boolean, number or string, by the YAML 1.2 core
// schema), the value forms the records accept, and the reader's messages
// ("invalid type: ...", "missing field `...`") with the path of the value.
//
//   auto text = read_optional_text(node, "description");
//   if (!text) return fail(text.error());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/yaml_reader.h"

namespace quorvel::core {

// A plain scalar with no tag that is empty or one of ~ null Null NULL.
bool is_plain_null(const YamlNode& node);
// A scalar that YAML reads as text: quoted, block, tagged !!str, or plain and
// neither null, a boolean nor a number.
bool is_yaml_string(const YamlNode& node);
// The number a plain scalar spells (integers in decimal, 0x and 0o; decimals;
// .inf and .nan), or none.
std::optional<double> plain_number(const YamlNode& node);

// What a message says was found: "map", "sequence", "unit value",
// "boolean `true`", "integer `42`", "floating point `1.5`", "string \"x\"".
std::string describe_found(const YamlNode& node);

// Paths of nested values: "patterns" + 2 gives "patterns[2]", "allow_context" +
// "pattern" gives "allow_context.pattern".
std::string index_path(std::string_view parent, std::size_t index);
std::string key_path(std::string_view parent, std::string_view key);

YamlError invalid_type(const YamlNode& node, std::string_view expected, std::string path);
YamlError missing_field(std::string_view field, std::optional<YamlMark> mark, std::string path);
YamlError duplicate_field(std::string_view field, const YamlNode& key, std::string path);
// "unknown field `x`, expected {expected}"; `expected` is already worded.
YamlError unknown_field(std::string_view field, std::string_view expected, const YamlNode& key,
                        std::string path);
// "one of `a`, `b`, `c`", the wording for a list of known fields.
std::string one_of_fields(const std::vector<std::string_view>& fields);

// The name of a mapping key: a scalar as written; a sequence or mapping key is
// refused with "field identifier".
Result<std::string, YamlError> read_field_name(const YamlNode& key, const std::string& path);

// Any scalar, taken as the text it is written with; a collection is refused.
Result<std::string, YamlError> read_text(const YamlNode& node, const std::string& path);
// The same, except that a plain null means absent.
Result<std::optional<std::string>, YamlError> read_optional_text(const YamlNode& node,
                                                                 const std::string& path);
// A YAML integer or decimal number.
Result<double, YamlError> read_number(const YamlNode& node, const std::string& path);
// A whole number of 0 or more that fits in 64 bits.
Result<std::uint64_t, YamlError> read_unsigned(const YamlNode& node, const std::string& path);
// A sequence of scalars, each taken as written; an empty plain value is an
// empty list.
Result<std::vector<std::string>, YamlError> read_text_list(const YamlNode& node, const std::string& path);

}  // namespace quorvel::core
