// The validated rule: what listings, reports and engines know about a rule once
// its package has been assembled, with its qualified id and its codes.
//
//   Rule rule = build_rule("core", def, "builtin/rules/no-hedging.md");
//   rule.id;        // "core/no-hedging"
//   rule.docs_url;  // kDocsBaseUrl + "/rules/no-hedging" unless `docs` is set
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rule_def.h"
#include "core/rule_kinds.h"
#include "core/types.h"

namespace quorvel::core {

// The address of the rules documentation site, without a trailing slash.
inline constexpr std::string_view kDocsBaseUrl = "https://quorvel.dev/docs";

struct Rule {
  std::string id;  // "package/name"
  std::string description;
  std::string docs_url;
  std::vector<RuleExample> examples;
  std::optional<std::string> rationale;
  std::optional<std::string> explanation;
  Intent intent = Intent::Detection;
  Tier tier = Tier::Static;
  Scope scope = Scope::Text;
  Severity severity = Severity::Warning;
  std::string source_path;  // where the rule came from, as the loader named it
  bool operator==(const Rule&) const = default;
};

// Builds the rule of a validated definition. An engine text other than the five
// names is a broken invariant: validation has refused it.
Rule build_rule(std::string_view package, const RuleDef& def, std::string source_path);

}  // namespace quorvel::core
