#include "core/lint.h"

#include <utility>
#include <vector>

#include "core/internal/dispatch_steps.h"
#include "core/scoring.h"
#include "core/segment.h"

namespace quorvel::core {

LintResult lint_text(std::string_view text, const LintOptions& options, const RuleRegistry& registry) {
  LintWarnings warnings;
  KeptFindings kept;
  std::uint64_t words = 0;
  std::uint64_t sentences = 0;
  {
    // Released before the findings are built and scored, which need only its
    // counts: a document of tiny blocks then never holds its model beside its
    // findings or its line starts.
    const TextModel model = segment_text(text, options.markdown.value_or(false));
    EngineList engines = build_engines(registry, options, &warnings);
    words = count_words(text, model);
    sentences = model.sentence_count();
    kept = run_engines_kept(text, model, words, std::move(engines), options, registry, &warnings);
  }
  LintResult result = compute_score(text, build_findings(std::move(kept)), words, sentences);
  append_warnings(result.warnings, warnings);
  return result;
}

}  // namespace quorvel::core
