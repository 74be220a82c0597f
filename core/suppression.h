// Suppression directives written in the document itself: "quorvel-disable-file",
// "quorvel-disable-next-line" (the next non-blank line), and the range pair
// "quorvel-disable" / "quorvel-enable", each followed by rule names (none means
// every rule). They are read from the raw text line by line, so they work in
// plain text, Markdown, HTML comments and code blocks alike.
//
//   Suppressions s = parse_suppressions(text, [&](std::string_view name) {
//     return find_rule(registry, name);
//   });
//   if (!is_suppressed(s, finding.rule_id, finding.span.start)) keep(finding);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core {

// Resolves a rule reference as written to the qualified id it names: the exact
// qualified id, else a bare name that is unique among the loaded rules; none
// otherwise, with no case folding or trimming. This is the registry's
// find_rule, handed in as a function so that directives need not know how
// rules are stored.
using RuleResolver = std::function<std::optional<std::string>(std::string_view reference)>;

using RuleIdSet = std::set<std::string, std::less<>>;

// What one directive lists.
struct DirectiveRules {
  bool all = false;  // no rule name was given
  RuleIdSet rules;   // qualified ids
  bool operator==(const DirectiveRules&) const = default;
};

// The state of one line. Lines in the same range share one set rather than
// each holding a copy; a null set means none.
struct LineSuppression {
  std::shared_ptr<const RuleIdSet> rules;
  bool all = false;  // every rule is suppressed on the line
};

// Compares what the lines suppress, not whether they share a set.
bool operator==(const LineSuppression& a, const LineSuppression& b);

struct Suppressions {
  std::vector<std::uint64_t> line_starts;
  std::vector<LineSuppression> lines;  // one per line, in order
  RuleIdSet file_rules;                // suppressed everywhere
  bool file_all = false;               // every rule suppressed everywhere
  bool operator==(const Suppressions&) const = default;
};

// Reads every directive of `text` in one pass over its lines.
Suppressions parse_suppressions(std::string_view text, const RuleResolver& find_rule);

// Whether `rule_id` is suppressed at `offset` (a finding's start).
bool is_suppressed(const Suppressions& suppressions, std::string_view rule_id,
                   std::uint64_t offset);

// The rule list of a directive: `rest` is the line after the directive's name.
DirectiveRules parse_directive_rules(std::string_view rest, const RuleResolver& find_rule);

// The qualified ids the names resolve to, each tried as written and then lower-
// cased; names that name no rule are dropped.
RuleIdSet resolve_directive_rules(const std::vector<std::string_view>& names,
                                  const RuleResolver& find_rule);

// Byte position of the first occurrence of `name` in `line`, ASCII letters
// compared without case.
std::optional<std::size_t> find_ignore_ascii_case(std::string_view line, std::string_view name);

}  // namespace quorvel::core
