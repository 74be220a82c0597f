// The density engine: one pattern and a threshold in matches per 1000 words.
// It counts the pattern's matches in every block its rule's scope admits and,
// once the document has been seen, reports one finding when the rate exceeds
// the threshold, pointing at the first match that lies in the rule's scope and
// weighted by the matches beyond the allowance.
//
//   auto engine = build_density_engine(rule, def, "rules/no-hedging.md");
//   for (const Block& b : model.blocks()) (*engine)->check_paragraph(b, context);
//   (*engine)->finish(model, context);  // at most one finding
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/engine.h"
#include "core/engines/builders.h"
#include "core/regex.h"
#include "core/rule.h"

namespace quorvel::core {

// What a density rule compiles to; shared by the engines of every lint.
struct DensitySetup {
  Regex regex;
  double threshold = 0;
  std::string default_message;
};

class DensityEngine final : public RuleEngine {
 public:
  DensityEngine(Rule rule, std::shared_ptr<const DensitySetup> setup);

  const Rule& rule() const override { return rule_; }
  GranularityFlags granularity() const override {
    return GranularityFlags{.paragraph = true, .document = true};
  }
  // Counts the block's matches; reports nothing.
  void check_paragraph(const Block& block, EngineContext& context) override;
  std::vector<const Regex*> block_patterns() const override { return {&setup_->regex}; }
  // Reports the document's rate when it is above the limit; `model` is unused.
  void finish(const TextModel& model, EngineContext& context) override;
  std::unique_ptr<RuleEngine> for_lint(Rule rule) const override;

  std::uint64_t match_count() const { return match_count_; }
  const std::optional<Span>& first_span() const { return first_span_; }

 private:
  Rule rule_;
  std::shared_ptr<const DensitySetup> setup_;
  std::optional<Span> first_span_;  // the first match that lies in the rule's scope
  std::uint64_t match_count_ = 0;
};

// ⌈count − limit × words ÷ 1000⌉, held to 1 … 4294967295; computed in floating
// point and clamped before it becomes an integer, so a huge or negative limit
// never converts out of range.
std::uint32_t density_weight(std::uint64_t count, double limit, std::uint64_t words);

}  // namespace quorvel::core
