// The steps of dispatch that its tests drive one at a time: the bookkeeping of
// one engine, how its reports become findings, and the threshold an engine
// runs with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/dispatch.h"
#include "core/engine.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"

namespace quorvel::core {

// What differs between the findings of one rule, in a record a fraction of a
// finding's size: the id, severity, tier and intent are the rule's, and the
// message, suggestion and fix are kept beside the records.
struct FindingRecord {
  Span span;
  std::uint32_t weight = 0;
  bool has_weight = false;
  bool has_fix = false;  // the next of the entry's fixes is this finding's
};

// From the record numbered `first` on, the rule's findings say this, until the
// next run.
struct TextRun {
  std::size_t first = 0;
  SharedText message;
  std::optional<SharedText> suggestion;
};

// Dispatch's bookkeeping for one engine, in engine order.
struct DispatchEntry {
  std::optional<double> threshold;
  // The findings the engine reported so far, in order. Deques grow without
  // copying what they hold, so a busy rule's findings never stand twice in
  // memory while they accumulate.
  std::deque<FindingRecord> findings;
  std::deque<Fix> fixes;
  // A finding that says the same as the one before shares its text.
  std::deque<TextRun> texts;
  std::unique_ptr<RuleEngine> engine;
  bool warned = false;  // the rule has had its one warning of this lint
  // The first prefilter slot of the engine's block patterns, when the
  // registry's prefilter holds them.
  std::optional<std::size_t> prefilter_slot;
  SharedText id;  // the rule's, once it has a finding
};

// The `thresholds` value for a rule: keyed by its qualified id, else by a name
// that resolves to it.
std::optional<double> threshold_override(const LintOptions& options, const RuleRegistry& registry,
                                         std::string_view rule_id);

// Moves what the engine just reported into the entry as findings of its rule.
void collect_engine_findings(DispatchEntry& entry, EngineContext& context);

// The findings the entry collected, in order, whole; the entry is left with
// none.
std::vector<Finding> take_findings(DispatchEntry& entry);

// What survived a lint's scope and suppression tests, still as each entry's
// records: the document's model can be dropped before the findings are built
// whole, so the two never stand in memory together.
struct KeptFindings {
  std::vector<DispatchEntry> entries;
};

// run_engines in two steps: the first needs the model, the second only what
// the first returned. build_findings(run_engines_kept(...)) is run_engines.
KeptFindings run_engines_kept(std::string_view text, const TextModel& model, std::uint64_t word_count,
                              EngineList engines, const LintOptions& options, const RuleRegistry& registry,
                              LintWarnings* warnings);
std::vector<Finding> build_findings(KeptFindings kept);

}  // namespace quorvel::core
