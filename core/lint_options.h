// The user's choices for a lint: which rules run, severity and threshold
// overrides, Markdown mode, extra rule folders, and how the judge and the other
// AI features pick their model. It is also the content of every configuration
// file. Every field is optional: an absent field differs from an empty list or
// map, because a configuration layer that names a key replaces the lower
// layer's value and one that leaves it out does not.
//
//   auto options = parse_lint_options(R"({"enable": ["core/no-hedging"]})");
//   if (!options) report(options.error().message);
//   auto model = ai_model_for(*options, "judge");
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/types.h"

namespace quorvel::core {

struct JudgeOptions {
  std::optional<bool> enabled;       // false turns AI review off; true asks for it
  std::optional<std::string> model;  // the judge's model specification
  std::optional<float> floor;        // confidence floor; 0.6 when absent

  bool operator==(const JudgeOptions&) const = default;
};

struct AiOptions {
  std::optional<std::string> model;  // for every AI feature without its own entry
  std::optional<std::map<std::string, std::string>> features;  // feature name -> model
  std::optional<bool> local_acknowledged;  // only true counts

  bool operator==(const AiOptions&) const = default;
};

struct LintOptions {
  std::optional<std::vector<std::string>> enable;   // rule names that alone may run
  std::optional<std::vector<std::string>> disable;  // rule names that must not run
  std::optional<std::map<std::string, Severity>> severity;
  std::optional<std::map<std::string, double>> thresholds;
  std::optional<bool> markdown;
  std::optional<std::vector<std::string>> rule_dirs;  // JSON key "ruleDirs"
  std::optional<JudgeOptions> judge;
  std::optional<AiOptions> ai;

  bool operator==(const LintOptions&) const = default;
};

// The confidence floor used when the configuration sets none.
inline constexpr float kDefaultJudgeFloor = 0.6F;

// Reads one LintOptions from JSON text (which must be valid UTF-8). The whole
// record or one error: its message is the reader's text ending in " at line L
// column C", and its line and column fields hold the same position. Unknown keys
// are skipped; a known key given twice, a wrong type or an unknown severity name
// fails.
Result<LintOptions> parse_lint_options(std::string_view json);

// The model specification of an AI feature ("judge", "learn"): the feature's own
// entry under ai.features when there is one (even empty), else ai.model.
std::optional<std::string> ai_model_for(const LintOptions& options, std::string_view feature);

}  // namespace quorvel::core
