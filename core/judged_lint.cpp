/*
 * Runs the local engines over a text, puts chunks of the same text to a judge, and merges what
 * survives into one scored result. The specs of the inferential rules are copied from the engine
 * list before dispatch consumes it; they then drive the chunk plan, the filtering and the content
 * of each judge finding. The text model lives only inside one block, so the counts, the findings
 * and the judge run are carried out of it for scoring. A failure in planning or judging ends the
 * whole lint, local findings included.
 */
#include "core/judged_lint.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/engines/inferential.h"
#include "core/judge_chunks.h"
#include "core/judge_run.h"
#include "core/scoring.h"
#include "core/segment.h"
#include "core/internal/finding_filter.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

// The pointer refers into `specs`, so it holds only while that vector is alive and unchanged. The
// first spec with the id wins; null means none has it.
const RuleJudgeSpec* spec_of(const std::vector<RuleJudgeSpec>& specs, std::string_view rule_id) {
  for (const RuleJudgeSpec& spec : specs) {
    if (spec.spec.rule_id == rule_id) return &spec;
  }
  return nullptr;
}

Finding judge_finding(const RuleJudgeSpec& spec, GroundedFinding grounded) {
  JudgeFinding& answer = grounded.finding;
  Finding finding{
      .rule_id = spec.spec.rule_id,
      .severity = spec.spec.severity,
      .tier = Tier::Inferential,
      .intent = spec.intent,
      .span = grounded.span,
      .message = is_blank(answer.explanation) ? fmt::format("Flagged by {}.", spec.spec.rule_id)
                                              : std::move(answer.explanation),
      .confidence = answer.confidence,
  };
  if (answer.suggested_rewrite) {
    // The rewrite is copied into the fix here and moved into the suggestion below; moving it first
    // would leave the fix with an unspecified text.
    finding.fix = Fix{.edits = {FixEdit{.range = grounded.span, .replacement = *answer.suggested_rewrite}},
                      .applicability = Applicability::MaybeIncorrect};
    finding.suggestion = std::move(answer.suggested_rewrite);
  }
  return finding;
}

JudgeStats stats_of(JudgeRun run) {
  return JudgeStats{.chunks = run.chunks,
                    .cache_hits = run.cache_hits,
                    .chunks_failed = run.chunks_failed,
                    .grounded = run.grounded,
                    .hallucinated = std::move(run.hallucinated)};
}

// A judge section without a floor falls back just as a missing section does.
float confidence_floor(const LintOptions& options) {
  if (options.judge && options.judge->floor) return *options.judge->floor;
  return kDefaultJudgeFloor;
}

// Scope, suppression and the floor, in that order; what stays is advisory.
void append_judge_findings(std::string_view text, const TextModel& model, const LintOptions& options,
                           const RuleRegistry& registry, const std::vector<RuleJudgeSpec>& specs, JudgeRun& run,
                           std::vector<Finding>& findings) {
  if (run.grounded_findings.empty()) return;
  internal::FindingFilter filter(text, model, registry);
  const float floor = confidence_floor(options);
  for (GroundedFinding& grounded : run.grounded_findings) {
    // The run kept only findings of the chunk's rules, all collected here.
    const RuleJudgeSpec* spec = spec_of(specs, grounded.finding.rule);
    // The null test has to come first, because the filter call reads the spec.
    if (spec == nullptr || !filter.keeps(spec->scope, spec->spec.rule_id, grounded.span)) continue;
    // Written as a negated >= so that a NaN on either side drops the finding. With a floor of
    // 0.6F, a confidence of exactly 0.6F stays and 0.59F goes.
    if (!(grounded.finding.confidence >= floor)) continue;
    // Empties this element of the run. The run's counters, read later by stats_of, are not lowered
    // for findings dropped in this loop.
    Finding finding = judge_finding(*spec, std::move(grounded));
    if (finding.severity == Severity::Error) finding.severity = Severity::Warning;
    findings.push_back(std::move(finding));
  }
}

}  // namespace

Result<LintResult, std::string> lint_text_with_judge(std::string_view text, const LintOptions& options,
                                                     const RuleRegistry& registry, Judge& judge, JudgeCache* cache,
                                                     const JudgeProgress& progress) {
  LintWarnings warnings;
  std::vector<Finding> findings;
  std::uint64_t words = 0;
  std::uint64_t sentences = 0;
  // Declared outside the block because its counters are needed after the model is gone.
  std::optional<JudgeRun> run;
  {
    // Released before scoring, as in lint_text.
    const TextModel model = segment_text(text, options.markdown.value_or(false));
    EngineList engines = build_engines(registry, options, &warnings);
    words = count_words(text, model);
    sentences = model.sentence_count();
    // Dispatch consumes the engines, so their specs are copied out first.
    const std::vector<RuleJudgeSpec> specs = collect_judge_specs(engines);
    findings = run_engines(text, model, words, std::move(engines), options, registry, &warnings);

    auto chunks = plan_judge_chunks(text, model, judge_spec_refs(specs));
    if (!chunks) return fail(std::move(chunks).error());
    auto judged = run_judge(judge, cache, *chunks, progress);
    if (!judged) return fail(std::move(judged).error());
    run = std::move(*judged);
    append_judge_findings(text, model, options, registry, specs, *run, findings);
  }
  LintResult result = compute_score(text, std::move(findings), words, sentences);
  // Both failure paths have returned by now, so the run is present.
  result.judge = stats_of(std::move(*run));
  append_warnings(result.warnings, warnings);
  return result;
}

Result<LintResult, std::string> lint_text_with_judge_silent(std::string_view text, const LintOptions& options,
                                                            const RuleRegistry& registry, Judge& judge,
                                                            JudgeCache* cache) {
  return lint_text_with_judge(text, options, registry, judge, cache, [](std::uint64_t, std::uint64_t) {});
}

}  // namespace quorvel::core
