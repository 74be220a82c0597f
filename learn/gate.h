// The self-consistency gate: a mined rule describes the writer, so it must
// stay silent on every passage of the writer's corpus and behave as its own
// examples say. The corpus is linted once with all candidates together; only
// the examples are linted per candidate.
//
//   auto gate = run_gate(candidates, corpus, "personal");
//   if (!gate) return fail(gate.error());
//   for (const std::string& line : gate_report(*gate, "personal", intake_drops)) out.line(line);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "learn/corpus.h"
#include "learn/generated_rule.h"

namespace quorvel::learn {

// A proposed rule that did not survive, and why.
struct DroppedCandidate {
  std::string id;
  std::string origin;
  std::string reason;
  bool operator==(const DroppedCandidate&) const = default;
};

struct GateResult {
  std::size_t passages = 0;
  std::vector<RuleCandidate> kept;        // in candidate order
  std::vector<DroppedCandidate> dropped;  // in candidate order
};

// Whether linting `text` reports a finding of the rule `qualified_id`.
bool rule_fires_on(std::string_view text, const core::LintOptions& options, const core::RuleRegistry& rules,
                   std::string_view qualified_id);

// Judges every candidate against the corpus and its examples. Fails only when
// the candidates do not load together, with the loader's display text.
core::Result<GateResult> run_gate(const std::vector<RuleCandidate>& candidates, const std::vector<CorpusFile>& corpus,
                                  std::string_view package_name);

// The gate's report: the heading, a line per kept and per dropped rule (the
// gate's drops, then `intake_drops`), and the summary.
std::vector<std::string> gate_report(const GateResult& gate, std::string_view package_name,
                                     const std::vector<DroppedCandidate>& intake_drops);

}  // namespace quorvel::learn
