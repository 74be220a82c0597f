// The statistical engine: one metric of a rule file. The sentence-level
// metrics report single sentences (one longer than a word limit; the last of a
// run of sentences that open with the same word); the document-level metrics
// compute one value over the whole document and report once when it lies on
// the wrong side of the rule's threshold. Its findings carry no fix or weight.
//
//   auto engine = build_statistical_engine(rule, def, "rules/uniform-sentence-rhythm.md");
//   (*engine)->finish(model, context);
//   // "Sentence-length variance is 87.40 across the document; human legal prose
//   //  typically sits above 105.00."
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engines/builders.h"
#include "core/engines/statistical_metrics.h"
#include "core/rule.h"

namespace quorvel::core {

struct StatisticalSettings {
  Metric metric = Metric::SentenceLength;
  double max_words = 45;
  std::uint64_t run_length = 3;
  double threshold = 0;  // 0 for the sentence-level metrics
  Direction direction = Direction::Above;
};

class StatisticalEngine final : public RuleEngine {
 public:
  StatisticalEngine(Rule rule, StatisticalSettings settings);

  const Rule& rule() const override { return rule_; }
  GranularityFlags granularity() const override;
  // Ends the opener run, so that runs never cross a block.
  void check_paragraph(const Block& block, EngineContext& context) override;
  void check_sentence(const Sentence& sentence, EngineContext& context) override;
  void finish(const TextModel& model, EngineContext& context) override;
  std::unique_ptr<RuleEngine> for_lint(Rule rule) const override;

  const StatisticalSettings& settings() const { return settings_; }

 private:
  void check_length(const Sentence& sentence, EngineContext& context) const;
  void check_opener(const Sentence& sentence, EngineContext& context);
  // The first sentence where dispatch keeps a finding of this rule's scope.
  std::optional<Span> first_sentence_in_scope(const TextModel& model) const;

  Rule rule_;
  StatisticalSettings settings_;
  std::string previous_opener_;  // lower-cased; empty outside a run
  std::uint64_t run_count_ = 0;
};

// "Two" … "Ten" for 2 to 10, the decimal digits for any other count.
std::string run_length_word(std::uint64_t count);

}  // namespace quorvel::core
