#include "core/lint.h"

#include <utility>
#include <vector>

#include "core/scoring.h"
#include "core/segment.h"

namespace quorvel::core {

LintResult lint_text(std::string_view text, const LintOptions& options, const RuleRegistry& registry) {
  const TextModel model = segment_text(text, options.markdown.value_or(false));
  LintWarnings warnings;
  EngineList engines = build_engines(registry, options, &warnings);
  const std::uint64_t words = count_words(text, model);
  std::vector<Finding> findings =
      run_engines(text, model, words, std::move(engines), options, registry, &warnings);
  LintResult result = compute_score(text, std::move(findings), model, words);
  append_warnings(result.warnings, warnings);
  return result;
}

}  // namespace quorvel::core
