// The inferential engine: a rule that a language model judges. It has no
// matching logic and no dispatch step; it only hands its JudgeSpec to the
// judge pass. The functions below collect the specs of a lint's engines and
// split them by the unit they are judged on.
//
//   std::vector<RuleJudgeSpec> specs = collect_judge_specs(engines);
//   JudgeSpecRefs per_section = section_judge_specs(judge_spec_refs(specs));
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/engine.h"
#include "core/engines/builders.h"
#include "core/judge_rubric.h"
#include "core/rule.h"
#include "core/rule_def.h"

namespace quorvel::core {

class InferentialEngine final : public RuleEngine {
 public:
  InferentialEngine(Rule rule, JudgeSpec spec);

  const Rule& rule() const override { return rule_; }
  // No flag: dispatch never calls the steps, which all do nothing.
  GranularityFlags granularity() const override { return GranularityFlags{}; }
  const JudgeSpec* judge_spec() const override { return &spec_; }
  std::unique_ptr<RuleEngine> for_lint(Rule rule) const override;

 private:
  Rule rule_;
  JudgeSpec spec_;
};

// The spec of an inferential rule as built from its definition; `rule`
// carries the severity the engine reports with.
JudgeSpec make_judge_spec(const Rule& rule, const RuleDef& def);

// None for an engine without a spec; else its rule's intent and scope and a
// copy of the spec.
std::optional<RuleJudgeSpec> engine_judge_spec(const RuleEngine& engine);

// One element per engine that has a spec, in engine order.
std::vector<RuleJudgeSpec> collect_judge_specs(const std::vector<std::unique_ptr<RuleEngine>>& engines);

// References to the spec of every element, in order.
JudgeSpecRefs judge_spec_refs(const std::vector<RuleJudgeSpec>& specs);

// The specs judged section by section (granularity sentence or paragraph) and
// those judged on the whole document, each in the order given.
JudgeSpecRefs section_judge_specs(const JudgeSpecRefs& specs);
JudgeSpecRefs document_judge_specs(const JudgeSpecRefs& specs);

}  // namespace quorvel::core
