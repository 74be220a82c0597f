/*
 * Counts one pattern's matches over a document and turns the total into at most one finding.
 * build_density_engine checks the definition and compiles it into a DensitySetup, which engines
 * made by for_lint share read-only. check_paragraph adds each block's matches to match_count_ and
 * sets first_span_ once; finish reads both, so it must run after the last block. Nothing resets
 * the two, so an engine serves one document and for_lint supplies a fresh one.
 */
#include "core/engines/density.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/validate.h"

namespace quorvel::core {

namespace {

// Answers, for spans of one block in ascending order, whether dispatch would
// keep a finding there: the same test as its scope spans, made locally because
// the first match of a document may sit where the finding would be dropped (a
// citation sentence, across a sentence end) while later matches do not.
class ScopeCursor {
 public:
  ScopeCursor(Scope scope, const Block& block) : scope_(scope), block_(block) {}

  bool admits(Span span) {
    switch (scope_) {
      case Scope::All: return true;
      case Scope::Text: return block_.kind != BlockKind::Code;
      case Scope::Prose: return admits_prose(span);
    }
    return false;
  }

 private:
  // Inside the last non-citation sentence that starts at or before the span.
  bool admits_prose(Span span) {
    if (block_.kind != BlockKind::Paragraph && block_.kind != BlockKind::ListItem) return false;
    const SentenceRange& sentences = block_.sentences;
    // next_ only moves forward, so the walk passes each sentence once per block. This relies on
    // ascending spans: one that starts before an earlier span would be tested against too late a
    // sentence.
    while (next_ < sentences.size() && sentences[next_].start <= span.start) {
      const Sentence sentence = sentences[next_];
      // A citation sentence leaves last_end_ at the previous sentence's end, so spans inside it
      // fail. With a sentence at 0–20 and a citation at 21–40, span 25–30 is compared with 20 and
      // refused; span 15–24 is refused too, as it runs past 20.
      if (!sentence.starts_with_citation) last_end_ = sentence.end;
      ++next_;
    }
    return last_end_ && *last_end_ >= span.end;
  }

  Scope scope_;
  const Block& block_;
  std::size_t next_ = 0;
  std::optional<std::uint32_t> last_end_;  // of the last non-citation sentence passed
};

}  // namespace

EngineBuild build_density_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  const std::string path(source_path);
  if (!def.threshold) return fail(RuleLoadError::missing_field(path, "threshold"));
  const double threshold = *def.threshold;
  // Zero is accepted and lets a single match in scope trigger the finding. NaN or positive
  // infinity would make the rate test in finish false for every document.
  if (!std::isfinite(threshold) || threshold < 0) {
    return fail(RuleLoadError::invalid(
        path, "threshold",
        format_plain_number(threshold) +
            " is not a valid threshold — use a non-negative number of matches per 1000 words, like 8"));
  }
  if (def.patterns.size() != 1) {
    return fail(RuleLoadError::invalid(
        path, "patterns", fmt::format("a density rule needs exactly one pattern — found {}", def.patterns.size())));
  }
  const std::string& pattern = def.patterns[0].pattern;
  auto regex = Regex::compile(pattern);
  if (!regex) return fail(RuleLoadError::invalid_regex(path, "patterns[0]", pattern, regex.error().message));
  // Reads rule.description, so it has to come before rule is moved into the engine.
  auto setup = std::make_shared<DensitySetup>(DensitySetup{.regex = std::move(regex).value(),
                                                           .threshold = threshold,
                                                           .default_message = def.message ? *def.message
                                                                                          : rule.description});
  return std::unique_ptr<RuleEngine>(std::make_unique<DensityEngine>(std::move(rule), std::move(setup)));
}

DensityEngine::DensityEngine(Rule rule, std::shared_ptr<const DensitySetup> setup)
    : rule_(std::move(rule)), setup_(std::move(setup)) {}

std::unique_ptr<RuleEngine> DensityEngine::for_lint(Rule rule) const {
  return std::make_unique<DensityEngine>(std::move(rule), setup_);
}

void DensityEngine::check_paragraph(const Block& block, EngineContext& context) {
  if (!context.may_match(0)) return;
  const std::string_view block_text = context.text.substr(block.start, block.end - block.start);
  ScopeCursor scope(rule_.scope, block);
  auto consider = [&](const Match& match) {
    // Match offsets are relative to the block; in a block starting at 100, a match at 5–9 becomes
    // span 105–109.
    const Span span{block.start + match.start, block.start + match.end};
    if (scope.admits(span)) first_span_ = span;
  };
  MatchStatus status = MatchStatus::Ok;
  // Capture groups cost more to report, and only the first span needs them.
  const Regex& regex = setup_->regex;
  // Chosen once per block: the block that yields the first span finishes on the capturing path,
  // and later blocks take the cheaper one.
  if (first_span_ || regex.capture_count() == 0) {
    status = regex.for_each_match(
        block_text,
        [&](const Match& match) {
          ++match_count_;
          if (!first_span_) consider(match);
          return true;
        },
        context.block_kind);
  } else {
    status = regex.for_each_captures(
        block_text,
        [&](const Captures& captures) {
          ++match_count_;
          // The finding points at group 1 when it took part in the match, otherwise at the whole
          // match.
          if (!first_span_) consider(captures.groups[1] ? *captures.groups[1] : *captures.groups[0]);
          return true;
        },
        context.block_kind);
  }
  // Matches counted before the limit stay in match_count_, so finish can still report on them.
  if (status == MatchStatus::LimitExceeded) {
    context.warnings.push_back(fmt::format(
        "{}: patterns[0] hit the regex match limit; it was stopped for the rest of the document", rule_.id));
  }
}

void DensityEngine::finish(const TextModel& /*model*/, EngineContext& context) {
  // Matches that all lie outside the scope, such as in citation sentences, are counted but leave
  // no place to point at, so nothing is reported.
  if (!first_span_) return;
  const std::uint64_t words = context.word_count == 0 ? 1 : context.word_count;
  const double limit = context.threshold ? *context.threshold : setup_->threshold;
  const double rate = static_cast<double>(match_count_) / static_cast<double>(words) * 1000.0;
  // A rate equal to the limit stays silent: at limit 8 and 1000 words, 8 matches pass and 9 are
  // reported.
  if (!(rate > limit)) return;
  context.report(EngineFinding{
      .message = fmt::format("{} ({} occurrences in {} words)", setup_->default_message, match_count_, words),
      .weight = density_weight(match_count_, limit, words),
      .span = *first_span_,
  });
}

// The allowance is limit × words ÷ 1000. For 5 matches in 250 words at limit 8 it is 2, giving
// weight 3; for 3 matches in 300 words it is 2.4, and the 0.6 beyond rounds up to 1.
std::uint32_t density_weight(std::uint64_t count, double limit, std::uint64_t words) {
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  const double beyond = std::ceil(static_cast<double>(count) - limit * static_cast<double>(words) / 1000.0);
  // NaN fails both comparisons and lands on 1 with the values below 1.
  if (beyond >= kMax) return std::numeric_limits<std::uint32_t>::max();
  if (!(beyond >= 1)) return 1;
  return static_cast<std::uint32_t>(beyond);
}

}  // namespace quorvel::core
