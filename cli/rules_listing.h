// The outputs of `quorvel rules`: one padded line per rule for people, or a
// JSON array of rule objects for tools and editors. Rules are taken in
// registry order and show their own severity, whatever the configuration
// overrides.
//
//   for (const core::Rule* rule : core::registry_rules(registry))
//     lines.push_back(rule_listing_line(*rule, style));
//   auto json = rules_json(core::registry_rules(registry));  // "[\n  {\n    \"id\": ..."
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/json_writer.h"
#include "cli/outcome.h"
#include "cli/style.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/rule.h"
#include "core/warning.h"

namespace quorvel::cli {

// Column widths of the text form, in characters.
inline constexpr std::size_t kRuleIdColumn = 36;
inline constexpr std::size_t kSeverityColumn = 12;

// The id as the JSON form shows it: the part after the first "/", or the
// whole id when it holds none.
std::string_view rule_json_id(std::string_view id);

// {"bad": ..., "good": ...} for each example, in order; [] for none.
void rule_examples_json(JsonWriter& json, const std::vector<core::RuleExample>& examples);

// {"id": ..., "meta": {"tier", "scope", "severity", "intent", "description",
// "docsUrl", "examples", "rationale"?, "explanation"?}}.
void rule_json(JsonWriter& json, const core::Rule& rule);

// The array of every rule's object, without a trailing line break. Fails only
// when a rule's text is not valid UTF-8.
core::Result<std::string> rules_json(const std::vector<const core::Rule*>& rules);

// The id padded to 36 characters, a space, the severity word padded to 12, a
// space and the description; no line break. Colour (bold id, severity colour)
// wraps the texts only, never their padding.
std::string rule_listing_line(const core::Rule& rule, const ReportStyle& style);

// Everything the listing writes to standard output, for the configuration
// found from `cwd` and the --rule-dir folders of `cli`; as JSON when the
// `rules` command carries --json. `warnings` receives the discovery's and the
// registry build's, also on failure. Fails with the discovery, rule-loading or
// serialising message.
core::Result<std::string> rules_listing_output(const Cli& cli, const std::filesystem::path& cwd,
                                               const ReportStyle& style, core::Warnings& warnings);

}  // namespace quorvel::cli
