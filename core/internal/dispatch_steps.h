// The steps of dispatch that its tests drive one at a time: the bookkeeping of
// one engine, how its reports become findings, and the threshold an engine
// runs with.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"

namespace quorvel::core {

// Dispatch's bookkeeping for one engine, in engine order.
struct DispatchEntry {
  std::optional<double> threshold;
  // A deque grows without copying what it holds, so a busy rule's findings
  // never stand twice in memory while they accumulate.
  std::deque<Finding> findings;
  std::unique_ptr<RuleEngine> engine;
  bool warned = false;  // the rule has had its one warning of this lint
  // The first prefilter slot of the engine's block patterns, when the
  // registry's prefilter holds them.
  std::optional<std::size_t> prefilter_slot;
  // The rule's id, and the message and suggestion its last finding carried:
  // a finding that says the same shares their text.
  SharedText id;
  SharedText last_message;
  std::optional<SharedText> last_suggestion;
};

// The `thresholds` value for a rule: keyed by its qualified id, else by a name
// that resolves to it.
std::optional<double> threshold_override(const LintOptions& options, const RuleRegistry& registry,
                                         std::string_view rule_id);

// Moves what the engine just reported into the entry as findings of its rule.
void collect_engine_findings(DispatchEntry& entry, EngineContext& context);

}  // namespace quorvel::core
