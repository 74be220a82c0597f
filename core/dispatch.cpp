#include "core/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "core/engines/engine_table.h"
#include "core/internal/dispatch_steps.h"
#include "core/internal/finding_filter.h"
#include "core/internal/scope.h"
#include "core/regex.h"
#include "core/prefilter.h"
#include "core/scoring.h"
#include "core/unicode.h"

namespace quorvel::core {

using internal::admits_block;
using internal::admits_sentence;

namespace {

using IdSet = std::set<std::string, std::less<>>;

// The ids the names resolve to. Resolving each name once keeps the build linear
// in the number of rules; `unknown` collects the names that resolve to nothing.
IdSet resolve_names(const RuleRegistry& registry, const std::vector<std::string>& names,
                    std::vector<std::string>* unknown) {
  IdSet ids;
  IdSet seen_unknown;  // keeps the warnings in the order given, each name once
  for (const std::string& name : names) {
    if (auto id = find_rule(registry, name)) {
      ids.insert(std::move(*id));
    } else if (unknown != nullptr && seen_unknown.insert(name).second) {
      unknown->push_back(name);
    }
  }
  return ids;
}

// Rule id to overriding severity. Keys are visited in map order, so when a
// rule's qualified id and its bare name both appear, the later key (the bare
// name, which sorts after "package/...") decides.
std::map<std::string, Severity, std::less<>> resolve_severities(const RuleRegistry& registry,
                                                                const LintOptions& options) {
  std::map<std::string, Severity, std::less<>> out;
  if (!options.severity) return out;
  for (const auto& [name, severity] : *options.severity) {
    if (auto id = find_rule(registry, name)) out[*id] = severity;
  }
  return out;
}

// The engine's copy of its rule, without the examples and the source path.
// Examples are read from the registry (rules test, the revision prompt);
// copying them into every lint's engines made linting each example of a rule
// cost as much as all its examples.
Rule engine_copy(const Rule& rule) {
  return Rule{.id = rule.id,
              .description = rule.description,
              .docs_url = rule.docs_url,
              .examples = {},
              .rationale = rule.rationale,
              .explanation = rule.explanation,
              .intent = rule.intent,
              .tier = rule.tier,
              .scope = rule.scope,
              .severity = rule.severity,
              .source_path = {}};
}

// One walk of the document: every block, then its sentences and their tokens,
// then the document step, each engine called by its flags and its scope.
class Walk {
 public:
  Walk(std::string_view text, const TextModel& model, std::uint64_t word_count,
       std::vector<DispatchEntry>& entries, PrefilterScan* prefilter, LintWarnings* warnings)
      : model_(model), prefilter_(prefilter), warnings_(warnings) {
    context_.text = text;
    context_.word_count = word_count;
    // What each engine is called for, read once rather than per block.
    // Each phase walks only the engines it calls, in engine order.
    for (DispatchEntry& entry : entries) {
      const std::size_t patterns = entry.prefilter_slot ? entry.engine->block_patterns().size() : 0;
      const Step step{&entry, entry.engine->granularity(), entry.engine->rule().scope, patterns};
      if (step.flags.paragraph) block_steps_.push_back(step);
      if (step.flags.sentence || step.flags.token) sentence_steps_.push_back(step);
      if (step.flags.document) document_steps_.push_back(step);
    }
  }

  void run() {
    for (const Block& block : model_.blocks()) {
      bool scanned = false;
      context_.block_kind = SubjectKind::Unknown;
      for (Step& step : block_steps_) {
        if (!admits_block(step.scope, block)) continue;
        DispatchEntry& entry = *step.entry;
        if (prefilter_ != nullptr && entry.prefilter_slot) {
          // One scan of the block for every prefiltered engine.
          if (!scanned) prefilter_->scan(context_.text.substr(block.start, block.end - block.start));
          scanned = true;
          context_.pattern_marks = prefilter_->marks() + *entry.prefilter_slot;
          // An engine none of whose patterns can match here has nothing to do.
          const std::uint8_t* marks = context_.pattern_marks;
          if (std::all_of(marks, marks + step.patterns, [](std::uint8_t mark) { return mark == 0; })) {
            context_.pattern_marks = nullptr;
            continue;
          }
        }
        if (context_.block_kind == SubjectKind::Unknown) {
          context_.block_kind = is_ascii(context_.text.substr(block.start, block.end - block.start))
                                    ? SubjectKind::Ascii
                                    : SubjectKind::NotAscii;
        }
        call(entry, [&](RuleEngine& e) { e.check_paragraph(block, context_); });
        context_.pattern_marks = nullptr;
      }
      for (const Sentence& sentence : block.sentences) visit_sentence(block, sentence);
    }
    // No scope test: the document step sees every block.
    for (Step& step : document_steps_) call(*step.entry, [&](RuleEngine& e) { e.finish(model_, context_); });
  }

 private:
  struct Step {
    DispatchEntry* entry;
    GranularityFlags flags;
    Scope scope;
    std::size_t patterns;  // of its block_patterns, when the prefilter holds them
  };

  void visit_sentence(const Block& block, const Sentence& sentence) {
    token_entries_.clear();
    for (Step& step : sentence_steps_) {
      if (!admits_sentence(step.scope, block, sentence)) continue;
      if (step.flags.sentence) call(*step.entry, [&](RuleEngine& e) { e.check_sentence(sentence, context_); });
      if (step.flags.token) token_entries_.push_back(step.entry);
    }
    if (token_entries_.empty()) return;
    for (const Token& token : sentence.tokens) {
      for (DispatchEntry* entry : token_entries_) {
        call(*entry, [&](RuleEngine& e) { e.check_token(token, context_); });
      }
    }
  }

  template <class EngineStep>
  void call(DispatchEntry& entry, EngineStep engine_step) {
    context_.threshold = entry.threshold;
    engine_step(*entry.engine);
    if (!context_.findings.empty()) collect_engine_findings(entry, context_);
    pass_on_warnings(entry);
  }

  // A rule whose pattern misbehaves would otherwise warn once per block.
  void pass_on_warnings(DispatchEntry& entry) {
    if (context_.warnings.empty()) return;
    if (!entry.warned && warnings_ != nullptr) warnings_->push_back(std::move(context_.warnings.front()));
    entry.warned = true;
    context_.warnings.clear();
  }

  const TextModel& model_;
  PrefilterScan* prefilter_;
  LintWarnings* warnings_;
  EngineContext context_;
  std::vector<Step> block_steps_;
  std::vector<Step> sentence_steps_;
  std::vector<Step> document_steps_;
  std::vector<DispatchEntry*> token_entries_;
};

// The findings that lie inside their rule's scope and are not suppressed,
// entry by entry.
std::vector<Finding> keep_survivors(std::string_view text, const TextModel& model,
                                    std::vector<DispatchEntry>& entries, const RuleRegistry& registry) {
  std::vector<Finding> out;
  std::size_t total = 0;
  for (const DispatchEntry& entry : entries) total += entry.findings.size();
  if (total == 0) return out;
  out.reserve(total);
  internal::FindingFilter filter(text, model, registry);
  for (DispatchEntry& entry : entries) {
    if (entry.findings.empty()) continue;
    const Scope scope = entry.engine->rule().scope;
    for (Finding& finding : entry.findings) {
      if (filter.keeps(scope, finding.rule_id, finding.span)) out.push_back(std::move(finding));
    }
    // Released now rather than with the engines, so a long document never
    // holds two full copies of its findings.
    std::deque<Finding>().swap(entry.findings);
  }
  return out;
}

}  // namespace

EngineList build_engines(const RuleRegistry& registry, const LintOptions& options, LintWarnings* warnings) {
  std::vector<std::string> unknown;
  const IdSet disabled = options.disable ? resolve_names(registry, *options.disable, nullptr) : IdSet{};
  const std::optional<IdSet> enabled =
      options.enable ? std::optional(resolve_names(registry, *options.enable, &unknown)) : std::nullopt;
  if (warnings != nullptr) {
    for (const std::string& name : unknown) warnings->push_back(fmt::format("no rule named {}; ignored", name));
  }
  const auto severities = resolve_severities(registry, options);
  EngineList engines;
  for (const RuleEntry& entry : registry.entries) {
    const std::string& id = entry.rule.id;
    if (disabled.contains(id)) continue;
    if (enabled && !enabled->contains(id)) continue;
    Rule rule = engine_copy(entry.rule);
    if (auto it = severities.find(id); it != severities.end()) rule.severity = it->second;
    std::unique_ptr<RuleEngine> engine = entry.built.engine ? entry.built.engine->for_lint(rule) : nullptr;
    if (!engine) engine = build_rule_engine(entry.def.engine, std::move(rule), entry.def, entry.rule.source_path);
    engines.push_back(std::move(engine));
  }
  return engines;
}

std::optional<double> threshold_override(const LintOptions& options, const RuleRegistry& registry,
                                         std::string_view rule_id) {
  if (!options.thresholds || options.thresholds->empty()) return std::nullopt;
  const auto& thresholds = *options.thresholds;
  if (auto it = thresholds.find(std::string(rule_id)); it != thresholds.end()) return it->second;
  // Besides the id itself, only the rule's bare name can resolve to it.
  const std::string bare(bare_name_of(rule_id));
  if (auto it = thresholds.find(bare); it != thresholds.end() && find_rule(registry, bare) == rule_id) {
    return it->second;
  }
  return std::nullopt;
}

void collect_engine_findings(DispatchEntry& entry, EngineContext& context) {
  if (context.findings.empty()) return;
  const Rule& rule = entry.engine->rule();
  if (entry.id != rule.id) entry.id = SharedText(rule.id);
  for (EngineFinding& found : context.findings) {
    if (entry.last_message != found.message) entry.last_message = SharedText(std::move(found.message));
    if (!found.suggestion) {
      entry.last_suggestion.reset();
    } else if (!entry.last_suggestion || *entry.last_suggestion != *found.suggestion) {
      entry.last_suggestion = SharedText(std::move(*found.suggestion));
    }
    entry.findings.push_back(Finding{
        .rule_id = entry.id,
        .severity = rule.severity,
        .tier = rule.tier,
        .intent = rule.intent,
        .span = found.span,
        .message = entry.last_message,
        .suggestion = entry.last_suggestion,
        .weight = found.weight,
        .fix = std::move(found.fix),
    });
  }
  context.findings.clear();
}

std::vector<Finding> run_engines(std::string_view text, const TextModel& model, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings) {
  return run_engines(text, model, count_words(text, model), std::move(engines), options, registry,
                     warnings);
}

std::vector<Finding> run_engines(std::string_view text, const TextModel& model,
                                 std::uint64_t word_count, EngineList engines,
                                 const LintOptions& options, const RuleRegistry& registry,
                                 LintWarnings* warnings) {
  std::vector<DispatchEntry> entries;
  entries.reserve(engines.size());
  for (std::unique_ptr<RuleEngine>& engine : engines) {
    std::optional<double> threshold = threshold_override(options, registry, engine->rule().id);
    entries.push_back(DispatchEntry{.threshold = threshold, .engine = std::move(engine)});
  }
  // The scan works on bytes, so it serves any text.
  const std::shared_ptr<const Prefilter> prefilter = registry_prefilter(registry);
  std::optional<PrefilterScan> scan;
  if (prefilter) {
    for (DispatchEntry& entry : entries) {
      const std::vector<const Regex*> patterns = entry.engine->block_patterns();
      if (!patterns.empty()) entry.prefilter_slot = prefilter->slots_of(entry.engine->rule().id, patterns);
      if (entry.prefilter_slot && !scan) scan.emplace(*prefilter);
    }
  }
  {
    const MatchBudget budget(match_allowance_for(text.size()));
    Walk(text, model, word_count, entries, scan ? &*scan : nullptr, warnings).run();
    if (budget.spent() && warnings != nullptr) {
      warnings->push_back("the document's time for rule patterns ran out; the patterns not yet run were skipped");
    }
  }
  return keep_survivors(text, model, entries, registry);
}

}  // namespace quorvel::core
