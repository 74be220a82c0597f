// The rules the mining agent proposes, as read from its JSON answer. The
// reader is strict where the answer contract is (a key given twice, a missing
// "id" or "description", a wrong type each make the whole answer unusable) and
// accepts the forms models actually send: records as objects or as arrays in
// field order, patterns as plain strings or as objects.
//
//   auto rules = parse_mined_rules(R"([{"id": "no-x", "description": "d"}])");
//   if (!rules) return warn(rules.error().message);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::learn {

struct MinedExample {
  std::string bad;   // a text the rule should flag
  std::string good;  // the writer's own phrasing, to be left alone
  bool operator==(const MinedExample&) const = default;
};

// A pattern in plain form has only `pattern`. A replacement the agent offers
// ("fix") is never read.
struct MinedPattern {
  std::string pattern;
  std::optional<std::string> message;
  std::optional<std::string> suggestion;
  bool operator==(const MinedPattern&) const = default;
};

struct MinedRule {
  std::string id;
  std::optional<std::string> engine;
  std::optional<std::string> severity;
  std::string description;
  std::optional<std::string> message;
  std::optional<std::string> rationale;
  std::vector<MinedPattern> patterns;
  std::vector<MinedExample> examples;
  std::optional<std::string> mined_from;
  bool operator==(const MinedRule&) const = default;
};

// Reads `json` as exactly one array of rules; only white space may surround it.
core::Result<std::vector<MinedRule>> parse_mined_rules(std::string_view json);

}  // namespace quorvel::learn
