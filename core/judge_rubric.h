// What the judge pass knows of an inferential rule: its rubric, its flag and
// pass examples, its severity and the unit it is judged by. The rule's engine
// owns the spec; a lint collects copies of the specs of its enabled rules and
// plans its judge chunks over references to them.
//
//   std::vector<RuleJudgeSpec> specs = collect_judge_specs(engines);
//   JudgeSpecRefs refs = judge_spec_refs(specs);
//   std::vector<JudgeChunk> chunks = plan_judge_chunks(text, blocks, refs);
#pragma once

#include <string>
#include <vector>

#include "core/rule_kinds.h"
#include "core/types.h"

namespace quorvel::core {

struct JudgeSpec {
  std::string rule_id;  // qualified
  std::string rubric;   // empty when the rule has none
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  Severity severity = Severity::Warning;  // after the configured override
  Granularity granularity = Granularity::Sentence;
  bool operator==(const JudgeSpec&) const = default;
};

// One collected spec with what the judged lint needs of its rule.
struct RuleJudgeSpec {
  Intent intent = Intent::Detection;
  Scope scope = Scope::Text;
  JudgeSpec spec;
  bool operator==(const RuleJudgeSpec&) const = default;
};

// Borrowed specs, in order; they must not outlive the specs they point at.
using JudgeSpecRefs = std::vector<const JudgeSpec*>;

}  // namespace quorvel::core
