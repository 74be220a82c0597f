// Dispatch: the engines of the enabled rules, built for one lint, walked over
// the segmented document block by block, sentence by sentence and token by
// token, then once for the whole document. What an engine reports is kept only
// when it lies inside its rule's scope and no suppression directive silences
// it.
//
//   LintWarnings warnings;
//   EngineList engines = build_engines(registry, options, &warnings);
//   std::vector<Finding> found = run_engines(text, blocks, std::move(engines), options, registry, &warnings);
//
// Warnings are lines for the user, without the "quorvel: warning: " prefix the
// command line puts before each; the core never prints them itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/rule_kinds.h"
#include "core/types.h"

namespace quorvel::core {

using EngineList = std::vector<std::unique_ptr<RuleEngine>>;
using LintWarnings = std::vector<std::string>;

// Dispatch's bookkeeping for one engine, in engine order.
struct DispatchEntry {
  std::optional<double> threshold;
  std::vector<Finding> findings;
  std::unique_ptr<RuleEngine> engine;
  bool warned = false;  // the rule has had its one warning of this lint
};

// One engine per rule that `enable` and `disable` let through, in registry
// order, each carrying its rule with the severity override applied. A name in
// `enable` that names no rule adds "no rule named {}; ignored" to `warnings`.
EngineList build_engines(const RuleRegistry& registry, const LintOptions& options,
                         LintWarnings* warnings = nullptr);

// The `thresholds` value for a rule: keyed by its qualified id, else by a name
// that resolves to it.
std::optional<double> threshold_override(const LintOptions& options, const RuleRegistry& registry,
                                         std::string_view rule_id);

// Runs every engine over the document and returns the surviving findings,
// grouped by engine in engine order. Warnings the engines raise are added to
// `warnings`, at most one per rule.
std::vector<Finding> run_engines(std::string_view text, const std::vector<Block>& blocks, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings = nullptr);
// The same, with the document's word count already known (count_words of the
// text and blocks), so a lint counts words once.
std::vector<Finding> run_engines(std::string_view text, const std::vector<Block>& blocks,
                                 std::uint64_t word_count, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings = nullptr);

// Moves what the engine just reported into the entry as findings of its rule.
void collect_engine_findings(DispatchEntry& entry, EngineContext& context);

// The spans a scope covers, in document order.
std::vector<Span> scope_spans(Scope scope, std::string_view text, const std::vector<Block>& blocks);
// Sentences that are not citation sentences, of paragraphs and list items.
std::vector<Span> prose_sentence_spans(const std::vector<Block>& blocks);
std::vector<Span> non_code_block_spans(const std::vector<Block>& blocks);
std::vector<Span> code_block_spans(const std::vector<Block>& blocks);

// Whether `span` lies inside the last of `spans` (sorted by start) that starts
// at or before it.
bool lies_within(const std::vector<Span>& spans, Span span);

}  // namespace quorvel::core
