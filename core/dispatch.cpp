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
// What an engine reports goes into its entry as it comes.
class Walk final : private FindingSink {
 public:
  Walk(std::string_view text, const TextModel& model, std::uint64_t word_count,
       std::vector<DispatchEntry>& entries, PrefilterScan* prefilter, LintWarnings* warnings)
      : model_(model), prefilter_(prefilter), warnings_(warnings) {
    context_.sink = this;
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
    called_ = &entry;
    engine_step(*entry.engine);
    if (!context_.findings.empty()) collect_engine_findings(entry, context_);
    called_ = nullptr;
    pass_on_warnings(entry);
  }

  void take(EngineContext& context) override { collect_engine_findings(*called_, context); }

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
  DispatchEntry* called_ = nullptr;  // the entry whose engine is being called
  std::vector<Step> block_steps_;
  std::vector<Step> sentence_steps_;
  std::vector<Step> document_steps_;
  std::vector<DispatchEntry*> token_entries_;
};

// Appends every finding the entry collected to `out`, in order. Each is built
// from its record as it is taken and the records are released as they go.
void take_each_finding(DispatchEntry& entry, std::vector<Finding>& out) {
  const Rule& rule = entry.engine->rule();
  for (std::size_t index = 0; !entry.findings.empty(); ++index) {
    const FindingRecord record = entry.findings.front();
    entry.findings.pop_front();
    // The front run is the one this record is in; a run starts at record 0.
    while (entry.texts.size() > 1 && entry.texts[1].first <= index) entry.texts.pop_front();
    std::optional<Fix> fix;
    if (record.has_fix) {
      fix = std::move(entry.fixes.front());
      entry.fixes.pop_front();
    }
    const TextRun& text = entry.texts.front();
    out.push_back(Finding{
        .rule_id = entry.id,
        .severity = rule.severity,
        .tier = rule.tier,
        .intent = rule.intent,
        .span = record.span,
        .message = text.message,
        .suggestion = text.suggestion,
        .weight = record.has_weight ? std::optional(record.weight) : std::nullopt,
        .fix = std::move(fix),
    });
  }
  std::deque<FindingRecord>().swap(entry.findings);
  std::deque<Fix>().swap(entry.fixes);
  std::deque<TextRun>().swap(entry.texts);
}

// Drops the records outside the rule's scope or suppressed, keeping the rest
// in order with their fixes and texts.
void drop_filtered(DispatchEntry& entry, internal::FindingFilter& filter) {
  const Scope scope = entry.engine->rule().scope;
  std::size_t kept = 0;
  std::size_t fixes_kept = 0;
  std::size_t fix = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < entry.findings.size(); ++i) {
    // A run that started at this record starts at its new place.
    for (; run < entry.texts.size() && entry.texts[run].first <= i; ++run) entry.texts[run].first = kept;
    const FindingRecord record = entry.findings[i];
    const bool keep = filter.keeps(scope, entry.id, record.span);
    if (record.has_fix) {
      // A vector moved onto itself is left empty.
      if (keep && fixes_kept != fix) entry.fixes[fixes_kept] = std::move(entry.fixes[fix]);
      fixes_kept += keep ? 1 : 0;
      ++fix;
    }
    if (keep) entry.findings[kept++] = record;
  }
  entry.findings.resize(kept);
  entry.findings.shrink_to_fit();
  entry.fixes.resize(fixes_kept);
}

// Starts a run of text when the finding says other than the one before.
void add_text_run(DispatchEntry& entry, EngineFinding& found) {
  const std::size_t first = entry.findings.size();
  if (entry.texts.empty()) {
    entry.texts.push_back(
        TextRun{.first = first, .message = std::move(found.message), .suggestion = std::move(found.suggestion)});
    return;
  }
  const TextRun& last = entry.texts.back();
  const bool same_message = last.message == found.message;
  const bool same_suggestion = last.suggestion == found.suggestion;
  if (same_message && same_suggestion) return;
  TextRun run{.first = first,
              .message = same_message ? last.message : std::move(found.message),
              .suggestion = same_suggestion ? last.suggestion : std::move(found.suggestion)};
  entry.texts.push_back(std::move(run));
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
    add_text_run(entry, found);
    entry.findings.push_back(FindingRecord{.span = found.span,
                                           .weight = found.weight.value_or(0),
                                           .has_weight = found.weight.has_value(),
                                           .has_fix = found.fix.has_value()});
    if (found.fix) entry.fixes.push_back(std::move(*found.fix));
  }
  context.findings.clear();
}

std::vector<Finding> take_findings(DispatchEntry& entry) {
  std::vector<Finding> out;
  out.reserve(entry.findings.size());
  take_each_finding(entry, out);
  return out;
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
  return build_findings(run_engines_kept(text, model, word_count, std::move(engines), options, registry, warnings));
}

KeptFindings run_engines_kept(std::string_view text, const TextModel& model, std::uint64_t word_count,
                              EngineList engines, const LintOptions& options, const RuleRegistry& registry,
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
  KeptFindings kept{.entries = std::move(entries)};
  std::size_t total = 0;
  for (const DispatchEntry& entry : kept.entries) total += entry.findings.size();
  if (total == 0) return kept;
  internal::FindingFilter filter(text, model, registry);
  for (DispatchEntry& entry : kept.entries) {
    if (!entry.findings.empty()) drop_filtered(entry, filter);
  }
  return kept;
}

std::vector<Finding> build_findings(KeptFindings kept) {
  std::vector<Finding> out;
  std::size_t total = 0;
  for (const DispatchEntry& entry : kept.entries) total += entry.findings.size();
  if (total == 0) return out;
  out.reserve(total);
  for (DispatchEntry& entry : kept.entries) take_each_finding(entry, out);
  return out;
}

}  // namespace quorvel::core
