// The mining agent pass: a small, evenly spread sample of the corpus and its
// statistics go to the model in one prompt; the rules it answers with are
// read leniently, taken in (at most ten) and rendered into candidates. An
// agent that cannot be reached or read leaves the run with the statistics
// candidates and one warning line.
//
//   AgentResult agent = run_agent_pass(corpus, stats, pass_one, backend, model_id, out);
//   if (!agent.ok) return fail(agent.error());
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "judge/chat_backend.h"
#include "learn/corpus.h"
#include "learn/corpus_stats.h"
#include "learn/gate.h"
#include "learn/generated_rule.h"
#include "learn/mined_rule.h"
#include "learn/report_out.h"

namespace quorvel::learn {

inline constexpr std::size_t kSamplePassages = 28;
inline constexpr std::size_t kSampleBudgetBytes = 16000;
inline constexpr std::size_t kSamplePassageSize = 900;  // bytes when split, characters when cut
inline constexpr std::size_t kMaxAgentRules = 10;
inline constexpr int kAgentAttempts = 2;

struct SampledPassage {
  std::string name;
  std::string text;
  std::string kind;
  bool operator==(const SampledPassage&) const = default;
};

// Newest files first, each giving up to its share of passages spread from its
// first to its last, until 28 passages or the byte budget is reached.
std::vector<SampledPassage> sample_corpus(const std::vector<CorpusFile>& corpus);

// "Pass 2 (mining agent): {} passage{} (~{} tokens) -> {model}".
std::string pass_two_line(const std::vector<SampledPassage>& sample, std::string_view model_id);

std::string build_mining_prompt(const CorpusStats& stats, const std::vector<SampledPassage>& sample);

// {"messages": [{"role": "user", "content": prompt}], "temperature": 0}
nlohmann::ordered_json build_mining_request(const std::string& prompt);

// The rules of a reply: the text itself, fence removed, or else the slice
// from its first "[" to its last "]"; none when neither reads whole.
std::optional<std::vector<MinedRule>> read_agent_reply(std::string_view reply);

// Asks the backend (at most two attempts; a chat error is not retried).
// The rules, or the text of the last failure.
core::Result<std::vector<MinedRule>> ask_mining_agent(judge::ChatBackend& backend,
                                                      const nlohmann::ordered_json& request);

struct AgentIntake {
  std::vector<RuleCandidate> accepted;    // in the agent's order
  std::vector<DroppedCandidate> rejected;  // in the agent's order
  std::size_t taken = 0;                   // accepted plus rejected
};

// Converts the first ten rules; `taken_ids` starts with the statistics
// candidates' ids and grows with each accepted rule.
AgentIntake take_in_agent_rules(std::vector<MinedRule> rules, std::string_view model_id,
                                std::set<std::string> taken_ids);

// The whole pass: report line, request, the warning line when the agent
// fails, and the intake. Fails only when a line cannot be written.
core::Result<AgentIntake> run_agent_pass(const std::vector<CorpusFile>& corpus, const CorpusStats& stats,
                                         const std::vector<RuleCandidate>& pass_one, judge::ChatBackend& backend,
                                         std::string_view model_id, ReportOut& out);

}  // namespace quorvel::learn
