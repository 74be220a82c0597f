#include "cli/coverage.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "cli/terminal_text.h"

namespace quorvel::cli {

namespace {

bool names_rule(const core::RuleRegistry& registry, const std::vector<std::string>& names,
                const std::string& id) {
  for (const std::string& name : names) {
    if (core::find_rule(registry, name) == id) return true;
  }
  return false;
}

// The rules the lint built an engine for. This is the selection of
// build_engines without compiling any engine: the later steps of the build can
// only end the process, never leave a selected rule out.
std::set<std::string> enabled_rule_ids(const core::RuleRegistry& registry,
                                       const core::LintOptions& options) {
  std::set<std::string> ids;
  for (const core::Rule* rule : core::registry_rules(registry)) {
    if (options.disable && names_rule(registry, *options.disable, rule->id)) continue;
    if (options.enable && !names_rule(registry, *options.enable, rule->id)) continue;
    ids.insert(rule->id);
  }
  return ids;
}

constexpr std::array<std::pair<core::Tier, const char*>, 3> kTierRows = {{
    {core::Tier::Static, "Static rules"},
    {core::Tier::Statistical, "Statistical"},
    {core::Tier::Inferential, kAiRulesRowName},
}};

}  // namespace

CoverageRows rules_not_run(const core::RuleRegistry& registry, const core::LintOptions& options,
                           const core::LintResult& result,
                           const std::optional<flow::AiSkipReason>& skip_reason) {
  const std::set<std::string> enabled = enabled_rule_ids(registry, options);
  // Every judged lint leaves judge figures, also when no chunk was planned; a
  // chosen judge without them was never opened, and the lint ran the local
  // tiers only.
  std::optional<std::string> ai_reason;
  if (skip_reason)
    ai_reason = flow::ai_skip_reason_text(*skip_reason);
  else if (!result.judge)
    ai_reason = kJudgeUnavailableReason;

  CoverageRows rows;
  for (std::size_t i = 0; i < kTierRows.size(); ++i) {
    const auto [tier, name] = kTierRows[i];
    TierCoverage& row = rows[i];
    row.name = name;
    const bool tier_skipped = tier == core::Tier::Inferential && ai_reason;
    for (const core::Rule* rule : core::registry_rules(registry)) {
      if (rule->tier != tier) continue;
      ++row.total;
      if (!tier_skipped && enabled.contains(rule->id))
        ++row.ran;
      else
        row.skipped.push_back(rule->id);
    }
    if (!row.skipped.empty()) row.reason = tier_skipped ? *ai_reason : "disabled";
    for (const core::Finding& finding : result.findings) {
      if (finding.tier == tier) ++row.findings;
    }
  }
  return rows;
}

std::string render_coverage(const CoverageRows& rows, ReportStyle style) {
  const bool color = style.color;
  std::vector<std::string> lines = {""};
  for (const TierCoverage& row : rows) {
    lines.push_back("  " + pad_right(row.name, 14) + " " + std::to_string(row.ran) + " of " +
                    std::to_string(row.total) + " run");
    if (row.skipped.empty()) continue;
    const std::string reason = shown_text(style.escape_controls, row.reason.value_or(""));
    lines.push_back("  " + dim_when_color(color, "  skipped (" + reason + "):"));
    for (const std::string& id : row.skipped) {
      lines.push_back("  " + dim_when_color(color, "    " + shown_text(style.escape_controls, id)));
    }
  }
  lines.push_back("");
  return join_lines(lines);
}

}  // namespace quorvel::cli
