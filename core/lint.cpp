#include "core/lint.h"

#include <utility>
#include <vector>

#include "core/scoring.h"
#include "core/segment.h"

namespace quorvel::core {

LintResult lint_text(std::string_view text, const LintOptions& options, const RuleRegistry& registry) {
  LintWarnings warnings;
  std::vector<Finding> findings;
  std::uint64_t words = 0;
  std::uint64_t sentences = 0;
  {
    // Released before scoring, which needs only its counts: a document of
    // tiny blocks then never holds its model and its line starts at once.
    const TextModel model = segment_text(text, options.markdown.value_or(false));
    EngineList engines = build_engines(registry, options, &warnings);
    words = count_words(text, model);
    sentences = model.sentence_count();
    findings = run_engines(text, model, words, std::move(engines), options, registry, &warnings);
  }
  LintResult result = compute_score(text, std::move(findings), words, sentences);
  append_warnings(result.warnings, warnings);
  return result;
}

}  // namespace quorvel::core
