// The leading engine: a rule's list of sentence openers. A sentence that begins
// with one of them, in any letter case, is reported once, with a span over the
// opener alone. Leading findings carry no fix.
//
//   auto engine = build_leading_engine(rule, def, "rules/no-sycophancy.md");
//   (*engine)->check_sentence(sentence, context);  // at most one finding
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engines/builders.h"
#include "core/regex.h"
#include "core/rule.h"

namespace quorvel::core {

// Messages and suggestions are shared texts: every finding of the pattern
// holds the same one.
struct LeadingPattern {
  std::optional<SharedText> message;
  std::optional<SharedText> suggestion;
  Regex regex;  // the opener wrapped as "(?i)^(?:...)"
};

// What a leading rule compiles to; shared by the engines of every lint.
struct LeadingSetup {
  std::vector<LeadingPattern> patterns;
  SharedText default_message;
};

class LeadingEngine final : public RuleEngine {
 public:
  LeadingEngine(Rule rule, std::shared_ptr<const LeadingSetup> setup);

  const Rule& rule() const override { return rule_; }
  GranularityFlags granularity() const override { return GranularityFlags{.sentence = true}; }
  void check_sentence(const Sentence& sentence, EngineContext& context) override;
  std::unique_ptr<RuleEngine> for_lint(Rule rule) const override;

 private:
  Rule rule_;
  std::shared_ptr<const LeadingSetup> setup_;
};

// The form an opener is compiled in. The anchor sits outside the group, so
// neither an inline flag nor a top-level alternative inside can lift it.
std::string wrap_leading_pattern(std::string_view pattern);

}  // namespace quorvel::core
