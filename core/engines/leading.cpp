#include "core/engines/leading.h"

#include <fmt/format.h>

#include <utility>

#include "core/unicode.h"

namespace quorvel::core {

std::string wrap_leading_pattern(std::string_view pattern) { return fmt::format("(?i)^(?:{})", pattern); }

EngineBuild build_leading_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  std::vector<LeadingPattern> patterns;
  patterns.reserve(def.patterns.size());
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const PatternDef& pattern = def.patterns[i];
    auto regex = Regex::compile(wrap_leading_pattern(pattern.pattern));
    if (!regex) {
      return fail(RuleLoadError::invalid_regex(std::string(source_path), fmt::format("patterns[{}]", i),
                                               pattern.pattern, regex.error().message));
    }
    patterns.push_back(LeadingPattern{.message = pattern.detailed ? pattern.message : std::nullopt,
                                      .suggestion = pattern.detailed ? pattern.suggestion : std::nullopt,
                                      .regex = std::move(regex).value()});
  }
  std::string default_message = def.message ? *def.message : rule.description;
  return std::unique_ptr<RuleEngine>(
      std::make_unique<LeadingEngine>(std::move(rule), std::move(patterns), std::move(default_message)));
}

LeadingEngine::LeadingEngine(Rule rule, std::vector<LeadingPattern> patterns, std::string default_message)
    : rule_(std::move(rule)), patterns_(std::move(patterns)), default_message_(std::move(default_message)) {}

void LeadingEngine::check_sentence(const Sentence& sentence, EngineContext& context) {
  const std::string_view whole = context.text.substr(sentence.start, sentence.end - sentence.start);
  const std::string_view trimmed = trim_white_space_start(whole);
  const std::uint64_t start = sentence.start + (whole.size() - trimmed.size());
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const LeadingPattern& pattern = patterns_[i];
    MatchStatus status = MatchStatus::Ok;
    const std::optional<Match> match = pattern.regex.find(trimmed, 0, &status);
    if (status == MatchStatus::LimitExceeded) {
      context.warnings.push_back(fmt::format(
          "{}: patterns[{}] hit the regex match limit; a sentence was checked without it", rule_.id, i));
    }
    if (!match || match->start == match->end) continue;
    context.findings.push_back(EngineFinding{
        .message = pattern.message ? *pattern.message : default_message_,
        .suggestion = pattern.suggestion,
        .span = Span{start, start + (match->end - match->start)},
    });
    return;
  }
}

}  // namespace quorvel::core
