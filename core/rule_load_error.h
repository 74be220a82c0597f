// The error of loading rules. Every loader (rule folders, in-memory sources, the
// built-in package, rules test, rule mining) reports one of these values, and
// its display text is what the user reads.
//
//   RuleLoadError e = RuleLoadError::missing_field("x.md", "id");
//   display_load_error(e);  // "x.md: missing required field `id`"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/yaml_reader.h"

namespace quorvel::core {

enum class RuleLoadErrorKind : std::uint8_t { Io, Yaml, MissingField, Invalid, InvalidRegex, DuplicateId };

// One failure. Which fields are set depends on the kind:
//   Io            path, error (the operating system's text)
//   Yaml          path, message
//   MissingField  path, field
//   Invalid       path, field, message
//   InvalidRegex  path, field, pattern, error (the regex engine's text)
//   DuplicateId   id, first, second (the two source paths)
struct RuleLoadError {
  RuleLoadErrorKind kind = RuleLoadErrorKind::Io;
  std::string path;
  std::string field;
  std::string message;
  std::string pattern;
  std::string error;
  std::string id;
  std::string first;
  std::string second;

  static RuleLoadError io(std::string path, std::string error);
  static RuleLoadError yaml(std::string path, std::string message);
  static RuleLoadError missing_field(std::string path, std::string field);
  static RuleLoadError invalid(std::string path, std::string field, std::string message);
  static RuleLoadError invalid_regex(std::string path, std::string field, std::string pattern,
                                     std::string error);
  static RuleLoadError duplicate_id(std::string id, std::string first, std::string second);

  bool operator==(const RuleLoadError&) const = default;
};

// "x.md: invalid YAML: ...", "duplicate rule id \"core/a\": defined in ... and ...".
std::string display_load_error(const RuleLoadError& error);

// Maps an error of the YAML reader for the file named `path`: a missing
// top-level key becomes MissingField, an unknown one Invalid, the rest Yaml.
RuleLoadError yaml_error_to_load_error(std::string_view path, const YamlError& error);

}  // namespace quorvel::core
