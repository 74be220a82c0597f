// The phrase engine: every match of a rule's patterns inside a block becomes a
// finding, unless the rule's allow-context pattern is found close around it. A
// pattern may carry a machine-applicable fix, a literal that takes over the
// letter case of the text it replaces or a template of capture groups.
//
//   auto engine = build_phrase_engine(rule, def, "rules/no-legalese.md");
//   (*engine)->check_paragraph(block, context);  // context.findings grows
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine.h"
#include "core/engines/builders.h"
#include "core/engines/phrase_template.h"
#include "core/regex.h"
#include "core/rule.h"

namespace quorvel::core {

// No fix, a literal replacement, or a template of capture groups.
using PhraseFix = std::variant<std::monostate, std::string, PhraseTemplate>;

// Messages and suggestions are shared texts: every finding of the pattern
// holds the same one.
struct PhrasePattern {
  std::optional<SharedText> message;
  std::optional<SharedText> suggestion;
  PhraseFix fix;
  Regex regex;
};

struct PhraseAllowContext {
  Regex regex;
  std::uint64_t window = 0;  // bytes on each side of a match
};

// What a phrase rule compiles to; shared by the engines of every lint.
struct PhraseSetup {
  std::vector<PhrasePattern> patterns;
  std::optional<PhraseAllowContext> allow_context;
  SharedText default_message;
};

class PhraseEngine final : public RuleEngine {
 public:
  PhraseEngine(Rule rule, std::shared_ptr<const PhraseSetup> setup);

  const Rule& rule() const override { return rule_; }
  GranularityFlags granularity() const override { return GranularityFlags{.paragraph = true}; }
  void check_paragraph(const Block& block, EngineContext& context) override;
  std::unique_ptr<RuleEngine> for_lint(Rule rule) const override;
  std::vector<const Regex*> block_patterns() const override;

  // Whether the allow-context pattern matches within `window` bytes around
  // start..end of the document `text`, the window widened to whole characters.
  // An exceeded match limit counts as no match and is reported through `status`.
  bool allow_context_matches(std::string_view text, std::uint64_t start, std::uint64_t end,
                             MatchStatus* status = nullptr) const;

 private:
  // Reports one match of patterns_[index]; `captures` only for a template fix.
  void report(std::size_t index, const Match& match, const Captures* captures, const Block& block,
              EngineContext& context) const;
  std::optional<Fix> make_fix(const PhrasePattern& pattern, std::string_view matched, Span span,
                              const Captures* captures, std::string_view block_text) const;

  Rule rule_;
  std::shared_ptr<const PhraseSetup> setup_;
};

// `replacement` in the letter case of `matched`: all upper case when `matched`
// has at least two alphabetic characters and all are upper case; capitalised
// when its first alphabetic character is; otherwise unchanged. Letters are
// never lowered, and upper-casing is the full Unicode mapping.
std::string match_case(std::string_view matched, std::string_view replacement);

}  // namespace quorvel::core
