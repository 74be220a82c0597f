// A small YAML reader over libyaml's event parser. It keeps what a typed reading
// of rule files needs and a generic YAML loader throws away: each scalar's text
// exactly as resolved, its quoting style and its position, so that a plain `~`
// can mean null while a quoted "~" stays text, and `42` can be the text "42".
//
//   auto doc = read_yaml("id: x\nengine: phrase\n");
//   if (!doc) return fail(doc.error());   // YamlError, position included
//   if (doc->has_value()) walk(**doc);    // no document: an empty text
//
// Aliases are expanded into copies, with a cap on the nodes they may add, and
// nesting is capped, so a hostile text ends in an error rather than a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorvel::core {

// 1-based line and column; the column counts characters.
struct YamlMark {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const YamlMark&) const = default;
};

enum class YamlNodeKind : std::uint8_t { Scalar, Sequence, Mapping };
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct YamlNode {
  YamlNodeKind kind = YamlNodeKind::Scalar;
  YamlMark mark;
  std::string text;  // scalars: the value with quoting and escapes resolved
  ScalarStyle style = ScalarStyle::Plain;
  std::string tag;  // the resolved tag when one was written, else empty
  std::vector<YamlNode> items;                          // sequences
  std::vector<std::pair<YamlNode, YamlNode>> entries;  // mappings, in order
  bool operator==(const YamlNode&) const = default;
};

// An error of reading or of decoding a YAML value. `path` names the value it is
// about ("allow_context", "patterns[2]"); empty for the document itself.
struct YamlError {
  std::string message;
  std::string path;
  std::optional<YamlMark> mark;
  bool operator==(const YamlError&) const = default;
};

// "{path}: {message} at line {line} column {column}", leaving out what is unknown.
std::string to_string(const YamlError& error);

inline constexpr std::size_t kYamlMaxDepth = 128;
// Nodes that alias expansion may add to one document.
inline constexpr std::size_t kYamlMaxAliasNodes = 100000;

// Reads a text of at most one document. No document (an empty text, or only
// comments) gives no node.
Result<std::optional<YamlNode>, YamlError> read_yaml(std::string_view text);

}  // namespace quorvel::core
