// The statistics pass: what the writer never (or always) does becomes a ready
// rule candidate, each with an example pair drawn from the writer's own
// sentences where one can be found.
//
//   std::vector<RuleCandidate> candidates = pass_one_candidates(corpus, stats);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "learn/corpus.h"
#include "learn/corpus_stats.h"
#include "learn/generated_rule.h"

namespace quorvel::learn {

// Below this many words the corpus says too little for "never does X" rules.
inline constexpr std::uint64_t kPassOneMinWords = 300;

// `replacement` with "$1", "${name}" and the like filled from the match's
// groups (an unknown group gives nothing) and "$$" written as "$".
std::string expand_replacement(std::string_view replacement, const core::Regex& regex, const core::Captures& captures,
                               std::string_view subject);

// The first sentence of the corpus (20 to 160 bytes, one line) that the
// candidate leaves alone, that `seek` matches, and that the candidate flags
// once its first `seek` match is replaced; the fallback pair when none does.
MinedExample corpus_example_pair(const std::vector<CorpusFile>& corpus, std::string_view seek,
                                 std::string_view replacement, const core::Regex& candidate,
                                 const MinedExample& fallback);

// The candidates the statistics support, in a fixed order; none below
// kPassOneMinWords. A candidate that fails to render is left out.
std::vector<RuleCandidate> pass_one_candidates(const std::vector<CorpusFile>& corpus, const CorpusStats& stats);

// "Pass 1 (local statistics): ..." and, for a small corpus, the floor line.
std::vector<std::string> pass_one_report(const CorpusStats& stats);

}  // namespace quorvel::learn
