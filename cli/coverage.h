// Which rules counted as run in a lint, per tier, and the `--coverage` list
// that names the ones that did not. The lint command builds the rows once after
// every lint; the pretty summary and the coverage list both show them.
//
//   auto rows = rules_not_run(registry, options, result, skip_reason);
//   std::fputs((render_coverage(rows, report_style()) + "\n").c_str(), stdout);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flow/ai_skip_reason.h"
#include "cli/style.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"

namespace quorvel::cli {

struct TierCoverage {
  std::string name;         // "Static rules", "Statistical" or "AI rules"
  std::uint64_t total = 0;  // registered rules of the tier
  std::uint64_t ran = 0;
  std::vector<std::string> skipped;  // qualified ids, in registry order
  // Why the skipped rules did not run; absent exactly when `skipped` is empty.
  std::optional<std::string> reason;
  std::uint64_t findings = 0;  // the lint's findings of this tier

  bool operator==(const TierCoverage&) const = default;
};

// Static, statistical, inferential: always three rows, in that order.
using CoverageRows = std::array<TierCoverage, 3>;

inline constexpr const char* kAiRulesRowName = "AI rules";

// The reason of the inferential rows when a judge was chosen but could not be
// opened, so the AI rules did not run although nothing asked to skip them.
inline constexpr const char* kJudgeUnavailableReason = "judge unavailable";

// `skip_reason` is the judge selection's reason, absent when a judge was chosen.
// A judge that was chosen but left no judge figures in `result` could not be
// opened: its tier then counts as skipped with kJudgeUnavailableReason.
CoverageRows rules_not_run(const core::RuleRegistry& registry, const core::LintOptions& options,
                           const core::LintResult& result,
                           const std::optional<flow::AiSkipReason>& skip_reason);

// The `--coverage` list: lines joined with "\n", starting and ending with an
// empty line. The caller adds one line break.
std::string render_coverage(const CoverageRows& rows, ReportStyle style);

}  // namespace quorvel::cli
