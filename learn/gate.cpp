/*
 * Decides which candidate rules survive, by running them over the writer's own text and over their
 * own examples. run_gate first sets aside model-written rules whose patterns hit the match limit,
 * lints every passage with the rest loaded as one package, and then judges the candidates in their
 * given order. The first test a candidate fails supplies its drop reason. gate_report turns the
 * outcome, together with the drops made at intake, into printable lines.
 */
#include "learn/gate.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/lint.h"
#include "core/package.h"
#include "core/regex.h"
#include "core/rule_load_error.h"
#include "core/unicode.h"

namespace quorvel::learn {

namespace {

// The form in which findings name a rule: package "mine" and id "no-utilize" give
// "mine/no-utilize". Comparing a finding with a bare id would never match.
std::string qualified(std::string_view package_name, std::string_view id) { return fmt::format("{}/{}", package_name, id); }

std::vector<core::RuleSource> sources_of(const std::vector<const RuleCandidate*>& candidates) {
  std::vector<core::RuleSource> sources;
  for (const RuleCandidate* candidate : candidates) sources.push_back({candidate->path, candidate->text});
  return sources;
}

// A model-written pattern can backtrack without end. Each candidate's patterns
// are run over every passage first; one that hits the match limit names the
// passage and keeps the candidate out of the corpus lint, which would hit the
// limit again in every block.
std::optional<std::string> match_limit_passage(const RuleCandidate& candidate, const std::vector<LabelledSample>& samples) {
  for (const core::PatternDef& def : candidate.rule.patterns) {
    auto regex = core::Regex::compile(def.pattern);
    // A pattern that does not compile has nothing to run and is passed over here.
    if (!regex) continue;
    for (const LabelledSample& sample : samples) {
      // The callback returns true at each match so that the search covers the whole passage;
      // stopping at the first match could miss a limit reached further on.
      if (regex->for_each_match(sample.text, [](const core::Match&) { return true; }) ==
          core::MatchStatus::LimitExceeded) {
        return sample.label;
      }
    }
  }
  return std::nullopt;
}

// The first example the rule gets wrong, as a drop reason.
core::Result<std::optional<std::string>> example_failure(const RuleCandidate& candidate, std::string_view package_name,
                                                         const core::LintOptions& options) {
  // The candidate is loaded by itself under the same package name, so its qualified id is the same
  // as in the corpus lint. There are three outcomes: an error when it does not load, a reason when
  // an example fails, and an empty optional when all of them pass, as they do when there are none.
  auto alone = core::load_package_files(package_name, {{candidate.path, candidate.text}});
  if (!alone) return core::fail_message(core::display_load_error(alone.error()));
  const std::string id = qualified(package_name, candidate.id);
  for (std::size_t i = 0; i < candidate.rule.examples.size(); ++i) {
    const core::RuleExample& example = candidate.rule.examples[i];
    if (!rule_fires_on(example.bad, options, *alone, id)) {
      return std::optional(fmt::format("examples.bad[{}] is not flagged by the rule", i));
    }
    if (rule_fires_on(example.good, options, *alone, id)) {
      return std::optional(fmt::format("examples.good[{}] is flagged by the rule", i));
    }
  }
  return std::optional<std::string>();
}

// Pads to 28 characters, not bytes, so that report columns line up for non-ASCII ids too.
// "no-utilize" has 10 characters and gets 18 spaces; an id of 28 or more is returned as it is.
std::string padded_id(std::string_view id) {
  std::string out(id);
  const std::uint64_t count = core::char_count(id);
  if (count < 28) out.append(28 - count, ' ');
  return out;
}

}  // namespace

// Runs a full lint and looks for one id, so findings of other rules in the registry do not count.
bool rule_fires_on(std::string_view text, const core::LintOptions& options, const core::RuleRegistry& rules,
                   std::string_view qualified_id) {
  const core::LintResult result = core::lint_text(text, options, rules);
  for (const core::Finding& finding : result.findings) {
    if (finding.rule_id == qualified_id) return true;
  }
  return false;
}

core::Result<GateResult> run_gate(const std::vector<RuleCandidate>& candidates, const std::vector<CorpusFile>& corpus,
                                  std::string_view package_name) {
  const core::LintOptions options;
  const std::vector<LabelledSample> samples = corpus_samples(corpus);
  GateResult gate{.passages = samples.size()};

  // Results are looked up by id here and in self_fires, so candidates need distinct ids for their
  // results to stay apart.
  std::map<std::string, std::string> limit_hits;  // candidate id -> passage label
  // Points into `candidates`, which must not change while these pointers are in use.
  std::vector<const RuleCandidate*> linted;
  for (const RuleCandidate& candidate : candidates) {
    // The statistics candidates' patterns are constants that cannot run away.
    if (candidate.origin == kPassOneOrigin) {
      linted.push_back(&candidate);
    } else if (auto label = match_limit_passage(candidate, samples)) {
      limit_hits.emplace(candidate.id, *label);
    } else {
      linted.push_back(&candidate);
    }
  }
  // All remaining candidates load together, so a load error here ends the gate as a whole instead
  // of dropping one rule.
  auto package = core::load_package_files(package_name, sources_of(linted));
  if (!package) return core::fail_message(core::display_load_error(package.error()));

  std::map<std::string, std::size_t> self_fires;
  for (const LabelledSample& sample : samples) {
    const core::LintResult result = core::lint_text(sample.text, options, *package);
    std::vector<std::string> fired;
    for (const core::Finding& finding : result.findings) fired.push_back(finding.rule_id.str());
    // unique removes only neighbours, hence the sort. A rule that fires three times in one passage
    // then adds 1, which makes self_fires a count of passages that can be set against
    // samples.size().
    std::sort(fired.begin(), fired.end());
    fired.erase(std::unique(fired.begin(), fired.end()), fired.end());
    for (std::string& id : fired) ++self_fires[std::move(id)];
  }

  for (const RuleCandidate& candidate : candidates) {
    auto drop = [&](std::string reason) {
      gate.dropped.push_back({candidate.id, candidate.origin, std::move(reason)});
    };
    // This test has to come first: a candidate set aside for the limit was never linted, so it has
    // no entry in self_fires and would look as if it never fired.
    if (auto hit = limit_hits.find(candidate.id); hit != limit_hits.end()) {
      drop(fmt::format("a pattern hit the regex match limit on {}", hit->second));
      continue;
    }
    const auto fires = self_fires.find(qualified(package_name, candidate.id));
    // One passage is enough to drop a rule.
    if (fires != self_fires.end() && fires->second > 0) {
      drop(fmt::format("fired on {} of {} corpus passages (your writing does this)", fires->second, samples.size()));
      continue;
    }
    auto failure = example_failure(candidate, package_name, options);
    // An error here means the rule could not be loaded, and it ends the gate; a failed example is
    // a value and only drops the candidate.
    if (!failure) return core::fail(failure.error());
    if (*failure) {
      drop(std::move(**failure));
      continue;
    }
    gate.kept.push_back(candidate);
  }
  return gate;
}

std::vector<std::string> gate_report(const GateResult& gate, std::string_view package_name,
                                     const std::vector<DroppedCandidate>& intake_drops) {
  std::vector<std::string> lines{
      fmt::format("Self-consistency gate over {} corpus passage{}:", gate.passages, gate.passages == 1 ? "" : "s")};
  // The self-fire count is written as a fixed 0, because run_gate keeps no rule that fired on a
  // passage.
  for (const RuleCandidate& kept : gate.kept) {
    lines.push_back(fmt::format("  kept    {}/{} self-fire 0/{} [{}]", package_name, padded_id(kept.id), gate.passages,
                                kept.origin));
  }
  // Gate drops come first, then intake drops, each list in its own order.
  for (const auto* list : {&gate.dropped, &intake_drops}) {
    for (const DroppedCandidate& dropped : *list) {
      lines.push_back(fmt::format("  dropped {}/{} {} [{}]", package_name, padded_id(dropped.id), dropped.reason,
                                  dropped.origin));
    }
  }
  // Intake drops never reached the gate but count in the total: 5 kept, 2 dropped here and 1 at
  // intake read "Kept 5 of 8 candidates."
  lines.push_back(fmt::format("Kept {} of {} candidates.", gate.kept.size(),
                              gate.kept.size() + gate.dropped.size() + intake_drops.size()));
  return lines;
}

}  // namespace quorvel::learn
