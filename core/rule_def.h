// The front matter of a rule file as written: `RuleDef` and the records inside
// it, read from the YAML tree with the value forms each key prescribes. Engine,
// scope, severity, intent and granularity stay texts here; validation checks
// them and the package loader turns them into codes.
//
//   auto def = read_rule_def(root);  // root: the front matter's YAML node
//   if (!def) return fail(yaml_error_to_load_error(path, def.error()));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/yaml_reader.h"

namespace quorvel::core {

// A sample pair that `rules test` runs: `bad` should be flagged, `good` not.
struct RuleExample {
  std::string bad;
  std::string good;
  bool operator==(const RuleExample&) const = default;
};

// One entry of `patterns`: either a bare regular expression or the detailed
// mapping form with its own message, suggestion and fix.
struct PatternDef {
  std::string pattern;
  std::optional<std::string> message;
  std::optional<std::string> suggestion;
  std::optional<std::string> fix;           // a literal replacement
  std::optional<std::string> fix_template;  // `fixTemplate`: interpolates capture groups
  bool detailed = false;                    // written as a mapping
  bool operator==(const PatternDef&) const = default;
};

// A phrase rule's exemption: a match with this context within `window` is skipped.
struct AllowContextDef {
  std::string pattern;
  std::uint64_t window = 0;
  bool operator==(const AllowContextDef&) const = default;
};

struct RuleDef {
  std::string id;      // the bare name; the package name goes in front of it
  std::string engine;  // an engine kind name, as written
  std::optional<std::string> scope;
  std::optional<std::string> severity;
  std::optional<std::string> intent;
  std::optional<std::string> description;
  std::optional<std::string> rationale;
  std::optional<std::string> docs;
  std::optional<std::string> message;
  std::vector<RuleExample> examples;
  std::vector<PatternDef> patterns;
  std::optional<AllowContextDef> allow_context;
  std::optional<double> threshold;
  std::optional<std::string> metric;
  std::optional<std::map<std::string, double>> params;
  std::optional<std::string> direction;
  std::optional<std::string> granularity;
  std::optional<std::string> rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  std::optional<std::string> explanation;
  bool operator==(const RuleDef&) const = default;
};

// Reads the front matter's document; no document reads as a mapping without
// keys. The error is the reader's, to be mapped with yaml_error_to_load_error.
Result<RuleDef, YamlError> read_rule_def(const std::optional<YamlNode>& document);

}  // namespace quorvel::core
