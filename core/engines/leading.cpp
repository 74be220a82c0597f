/*
 * Tests the start of each sentence against a rule's openers and reports the first that fits.
 * build_leading_engine compiles every opener in anchored form into a LeadingSetup, which for_lint
 * passes on to further engines without recompiling. check_sentence keeps no state between calls,
 * so sentences may come in any order.
 */
#include "core/engines/leading.h"

#include <fmt/format.h>

#include <utility>

#include "core/unicode.h"

namespace quorvel::core {

// The opener "great|sure" becomes "(?i)^(?:great|sure)". Without the group the anchor would bind
// to "great" alone, and "sure" would match in mid-sentence.
std::string wrap_leading_pattern(std::string_view pattern) { return fmt::format("(?i)^(?:{})", pattern); }

EngineBuild build_leading_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  if (def.patterns.empty()) {
    return fail(RuleLoadError::invalid(std::string(source_path), "patterns",
                                       "a leading rule needs at least one sentence-opener pattern — add a "
                                       "patterns list"));
  }
  auto setup = std::make_shared<LeadingSetup>();
  setup->patterns.reserve(def.patterns.size());
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const PatternDef& pattern = def.patterns[i];
    // Names the pattern by its zero-based index and quotes it as written, even when the wrapped
    // form is the one that failed.
    const auto invalid_regex = [&](const RegexError& error) {
      return RuleLoadError::invalid_regex(std::string(source_path), fmt::format("patterns[{}]", i), pattern.pattern,
                                          error.message);
    };
    // The engine only ever runs the wrapped form, but a pattern that does not
    // compile alone (say "a)|(b") can still compile wrapped and then match
    // where it should not, so both forms must build.
    if (auto alone = Regex::compile(pattern.pattern); !alone) return fail(invalid_regex(alone.error()));
    // Wrapped, "a)|(b" would read "(?i)^(?:a)|(b)", whose second half has no anchor and finds "b"
    // anywhere.
    auto regex = Regex::compile(wrap_leading_pattern(pattern.pattern));
    if (!regex) return fail(invalid_regex(regex.error()));
    // An entry that is not detailed gets no message or suggestion of its own; check_sentence then
    // falls back to default_message.
    setup->patterns.push_back(LeadingPattern{.message = pattern.detailed ? pattern.message : std::nullopt,
                                             .suggestion = pattern.detailed ? pattern.suggestion : std::nullopt,
                                             .regex = std::move(regex).value()});
  }
  setup->default_message = def.message ? *def.message : rule.description;
  return std::unique_ptr<RuleEngine>(std::make_unique<LeadingEngine>(std::move(rule), std::move(setup)));
}

LeadingEngine::LeadingEngine(Rule rule, std::shared_ptr<const LeadingSetup> setup)
    : rule_(std::move(rule)), setup_(std::move(setup)) {}

std::unique_ptr<RuleEngine> LeadingEngine::for_lint(Rule rule) const {
  return std::make_unique<LeadingEngine>(std::move(rule), setup_);
}

void LeadingEngine::check_sentence(const Sentence& sentence, EngineContext& context) {
  const std::string_view whole = context.text.substr(sentence.start, sentence.end - sentence.start);
  const std::string_view trimmed = trim_white_space_start(whole);
  // The anchor needs the opener at offset 0, so leading white space is cut and its byte length
  // added back. A sentence at 40 with two leading spaces gives start 42, and a five-byte opener is
  // reported at 42–47.
  const std::uint64_t start = sentence.start + (whole.size() - trimmed.size());
  for (std::size_t i = 0; i < setup_->patterns.size(); ++i) {
    const LeadingPattern& pattern = setup_->patterns[i];
    MatchStatus status = MatchStatus::Ok;
    const std::optional<Match> match = pattern.regex.find(trimmed, 0, &status);
    if (status == MatchStatus::LimitExceeded) {
      context.warnings.push_back(fmt::format(
          "{}: patterns[{}] hit the regex match limit; it was stopped for the rest of the document", rule_.id, i));
    }
    // An opener that can match nothing, like "(?:so)?", yields an empty match on other sentences;
    // it is passed over and the next pattern gets its turn.
    if (!match || match->start == match->end) continue;
    context.report(EngineFinding{
        .message = pattern.message ? *pattern.message : setup_->default_message,
        .suggestion = pattern.suggestion,
        .span = Span{start, start + (match->end - match->start)},
    });
    // Ends after the first hit, so list order decides which message a sentence gets when several
    // openers fit.
    return;
  }
}

}  // namespace quorvel::core
