// Dispatch: the engines of the enabled rules, built for one lint, walked over
// the segmented document block by block, sentence by sentence and token by
// token, then once for the whole document. What an engine reports is kept only
// when it lies inside its rule's scope and no suppression directive silences
// it.
//
//   LintWarnings warnings;
//   EngineList engines = build_engines(registry, options, &warnings);
//   std::vector<Finding> found = run_engines(text, model, std::move(engines), options, registry, &warnings);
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

// One engine per rule that `enable` and `disable` let through, in registry
// order, each carrying its rule with the severity override applied. A name in
// `enable` that names no rule adds "no rule named {}; ignored" to `warnings`.
EngineList build_engines(const RuleRegistry& registry, const LintOptions& options,
                         LintWarnings* warnings = nullptr);

// Runs every engine over the document and returns the surviving findings,
// grouped by engine in engine order. Warnings the engines raise are added to
// `warnings`, at most one per rule.
std::vector<Finding> run_engines(std::string_view text, const TextModel& model, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings = nullptr);
// The same, with the document's word count already known (count_words of the
// text and model), so a lint counts words once.
std::vector<Finding> run_engines(std::string_view text, const TextModel& model,
                                 std::uint64_t word_count, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings = nullptr);

}  // namespace quorvel::core
