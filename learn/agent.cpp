/*
 * Asks a chat model for lint rules that fit a writer's corpus and sorts its answers into accepted
 * and rejected. run_agent_pass drives the steps: it samples passages, wraps them with the
 * statistics in a prompt, sends that until a reply can be parsed, and converts the rules one by
 * one. Ids from the first pass go in as already taken, so a mined rule cannot reuse one. If the
 * model yields nothing usable, the pass prints a warning and returns an empty intake; only a
 * failed write to the report makes it fail.
 */
#include "learn/agent.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/unicode.h"
#include "judge/judge_reply.h"

namespace quorvel::learn {

namespace {

constexpr std::size_t kQuotedReplyChars = 200;

constexpr std::string_view kPromptHeader =
    "You are quorvel's rule-mining agent. Below are statistics computed over a writer's FULL body of prior writing, "
    "then sample passages from it. Propose lint rules that capture this writer's personal style so AI-drafted text "
    "can be checked against their voice: patterns the writer NEVER uses (flag them), and consistent habits (flag "
    "deviations).\n\nCorpus statistics:\n";

// The model may not keep to this, so convert_rule checks the engine, severity and examples again
// instead of relying on it.
constexpr std::string_view kAnswerContract =
    "{\"id\": \"kebab-case-name\", \"engine\": \"phrase\" or \"leading\", \"severity\": \"warning\" or "
    "\"suggestion\", \"description\": \"...\", \"message\": \"...\", \"patterns\": [{\"pattern\": \"<regex in the "
    "rule engine's syntax>\", \"suggestion\": \"...\"}], \"examples\": [{\"bad\": \"<short counterfactual text the "
    "rule flags>\", \"good\": \"<the writer's actual phrasing, quoted from a passage>\"}], \"mined_from\": \"<source "
    "passage and approximate frequency>\"}\nRules must describe this writer specifically, not generic style advice. "
    "A rule's patterns must NOT match any passage above — rules that fire on the writer's own text will be rejected. "
    "\"leading\" rules match sentence openers. Return [] if nothing is reliable.";

// `empty` stands in when there are no parts, so a statistics line in the prompt never ends at its
// colon.
std::string join(const std::vector<std::string>& parts, std::string_view empty) {
  if (parts.empty()) return std::string(empty);
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += ", ";
    joined += part;
  }
  return joined;
}

// For quoting a reply in an error message. The replace handler matters because dump would
// otherwise throw on invalid UTF-8 and hide the real failure.
std::string compact(const nlohmann::ordered_json& answer) {
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// convert_rule appends a parenthesis and its own period, so the model's final period has to go
// first. A description made only of periods ends up empty and is rejected.
std::string without_trailing_periods(std::string_view text) {
  while (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

// Checks in order; the first that fails gives the reason.
core::Result<RuleCandidate> convert_rule(MinedRule rule, const std::string& id, std::string_view model_id,
                                         const std::set<std::string>& taken_ids) {
  if (taken_ids.contains(id)) return core::fail_message("duplicate rule id");
  const std::string engine = rule.engine.value_or("phrase");
  if (engine != "phrase" && engine != "leading") {
    return core::fail_message(
        fmt::format("engine {} not allowed for mined rules (use phrase or leading)", quoted_literal(engine)));
  }
  // Mined rules never get "error": it is lowered to "warning", and any value other than those two
  // becomes "suggestion" without rejecting the rule.
  const std::string severity =
      rule.severity == "warning" || rule.severity == "error" ? std::string("warning") : std::string("suggestion");
  if (rule.examples.empty()) return core::fail_message("no examples (mined rules must quote your text)");
  std::string description = without_trailing_periods(core::trim_white_space(rule.description));
  if (description.empty()) return core::fail_message("empty description");
  const std::string_view source = rule.mined_from ? core::trim_white_space(*rule.mined_from) : std::string_view();
  // "Avoids dashes." mined by m from "essay.md" becomes "Avoids dashes (mined by m from
  // essay.md)." A blank source counts as none and gets the general wording.
  description += source.empty() ? fmt::format(" (mined by {} from your corpus sample).", model_id)
                                 : fmt::format(" (mined by {} from {}).", model_id, source);
  std::vector<GeneratedPattern> patterns;
  for (MinedPattern& pattern : rule.patterns) {
    patterns.push_back({.pattern = std::move(pattern.pattern),
                        .message = std::move(pattern.message),
                        .suggestion = std::move(pattern.suggestion)});
  }
  return render_mined_rule_file(GeneratedRule{.id = id,
                                              .engine = engine,
                                              .severity = severity,
                                              .description = std::move(description),
                                              .rationale = std::move(rule.rationale),
                                              .message = std::move(rule.message),
                                              .examples = std::move(rule.examples),
                                              .patterns = std::move(patterns)},
                                kPassTwoOrigin);
}

}  // namespace

std::vector<SampledPassage> sample_corpus(const std::vector<CorpusFile>& corpus) {
  // Sorting pointers leaves the caller's corpus in its order and avoids copying the texts.
  std::vector<const CorpusFile*> files;
  for (const CorpusFile& file : corpus) files.push_back(&file);
  // Newest files first, so they are served before the limits run out. The name breaks ties, which
  // keeps the sample independent of input order when names differ.
  std::stable_sort(files.begin(), files.end(), [](const CorpusFile* a, const CorpusFile* b) {
    if (a->modified != b->modified) return a->modified > b->modified;
    return a->name < b->name;
  });
  // At least 1, so that an empty corpus does not divide by zero below.
  const std::size_t count = std::max<std::size_t>(1, files.size());
  // Rounds up, so the files' shares can add up to more than the limit. With a limit of 12 and 5
  // files the quota is 3; four files with enough passages fill the sample and the oldest gets
  // none.
  const std::size_t quota = (kSamplePassages + count - 1) / count;
  std::vector<SampledPassage> sample;
  std::size_t budget = kSampleBudgetBytes;
  for (const CorpusFile* file : files) {
    const std::vector<std::string> passages = split_passages(file->text, kSamplePassageSize);
    const std::size_t n = passages.size();
    const std::size_t k = std::min(quota, n);
    for (std::size_t i = 0; i < k; ++i) {
      // Spreads k picks evenly from the first passage to the last: n = 10 and k = 4 give 0, 3, 6
      // and 9. A single pick takes the first passage, as k - 1 would be a zero divisor.
      const std::size_t index = k == 1 ? 0 : i * (n - 1) / (k - 1);
      std::string passage = truncate_passage(passages[index], kSamplePassageSize);
      // The first passage over budget ends the sampling, even if a later one would fit. Testing
      // before the subtraction keeps the unsigned budget from wrapping.
      if (sample.size() == kSamplePassages || passage.size() > budget) return sample;
      budget -= passage.size();
      sample.push_back({file->name, std::move(passage), file->kind});
    }
  }
  return sample;
}

// The token count is a rough estimate of four bytes per token: 4000 bytes of passages show as
// ~1000. It leaves out the statistics and instructions around them.
std::string pass_two_line(const std::vector<SampledPassage>& sample, std::string_view model_id) {
  std::size_t bytes = 0;
  for (const SampledPassage& passage : sample) bytes += passage.text.size();
  return fmt::format("Pass 2 (mining agent): {} passage{} (~{} tokens) -> {}", sample.size(),
                     sample.size() == 1 ? "" : "s", bytes / 4, model_id);
}

std::string build_mining_prompt(const CorpusStats& stats, const std::vector<SampledPassage>& sample) {
  std::string prompt(kPromptHeader);
  prompt += fmt::format("- {} files, ~{} words, {} sentences\n", stats.files, stats.words, stats.sentences);
  prompt += fmt::format("- punctuation: {} em dashes, {} en dashes, {} semicolons\n", stats.em_dashes,
                        stats.en_dashes, stats.semicolons);
  prompt += fmt::format("- serial (Oxford) comma: {} lists with it, {} without\n", stats.serial_with,
                        stats.serial_without);
  prompt += fmt::format("- sentence length: mean {} words, longest {}\n", format_whole(stats.mean_sentence),
                        stats.longest_sentence);
  prompt += fmt::format("- most common sentence openers: {}\n", join(format_openers(stats.openers), "n/a"));
  prompt += fmt::format("- terms never used: {}\n", join(formal_terms_never_used(stats.term_counts), "none"));
  prompt += "\nSample passages:\n";
  for (std::size_t i = 0; i < sample.size(); ++i) {
    prompt += fmt::format("--- passage {} ({}, {}) ---\n{}\n", i + 1, sample[i].name, sample[i].kind, sample[i].text);
  }
  prompt += fmt::format("\nRespond with ONLY a JSON array of at most {} rules. Each rule:\n", kMaxAgentRules);
  // Has to follow the passages, because its text forbids patterns that match "any passage above".
  prompt += kAnswerContract;
  return prompt;
}

nlohmann::ordered_json build_mining_request(const std::string& prompt) {
  nlohmann::ordered_json message;
  message["role"] = "user";
  message["content"] = prompt;
  // No model is named here; the OpenAI-compatible client, for one, then fills in the model it was
  // built with.
  nlohmann::ordered_json request;
  // array() makes the one-element list explicit; nlohmann's braces around a single value can be
  // read as a copy of that value.
  request["messages"] = nlohmann::ordered_json::array({message});
  request["temperature"] = 0;
  return request;
}

// Tries the candidates in order and takes the first that parses as rules. nullopt means that none
// did, or that the reply is not valid UTF-8, and makes ask_mining_agent try again.
std::optional<std::vector<MinedRule>> read_agent_reply(std::string_view reply) {
  if (!core::is_valid_utf8(reply)) return std::nullopt;
  for (std::string_view candidate : judge::json_reply_candidates(reply)) {
    if (auto rules = parse_mined_rules(candidate)) return std::move(rules).value();
  }
  return std::nullopt;
}

core::Result<std::vector<MinedRule>> ask_mining_agent(judge::ChatBackend& backend, const nlohmann::ordered_json& request) {
  std::string failure;
  // The same request is sent on each attempt. A backend error ends the loop at once, while a reply
  // without text or without rules is retried; after the last attempt, the most recent failure is
  // reported.
  for (int attempt = 0; attempt < kAgentAttempts; ++attempt) {
    auto answer = backend.chat(request);
    if (!answer) return core::fail_message(answer.error().message);
    const std::optional<std::string> text = judge::extract_chat_text(*answer);
    if (!text) {
      failure = "no textual content in chat response: " + truncate_passage(compact(*answer), kQuotedReplyChars);
      continue;
    }
    if (auto rules = read_agent_reply(*text)) return std::move(*rules);
    // read_agent_reply also refuses invalid UTF-8, so the text is made valid before it is cut and
    // quoted.
    failure = "mining agent returned no parseable rule array: " +
              truncate_passage(lossy_utf8(*text), kQuotedReplyChars);
  }
  return core::fail_message(failure);
}

AgentIntake take_in_agent_rules(std::vector<MinedRule> rules, std::string_view model_id,
                                std::set<std::string> taken_ids) {
  AgentIntake intake;
  // Rules past the limit are dropped before they are looked at, so they appear neither in rejected
  // nor in the taken count.
  if (rules.size() > kMaxAgentRules) rules.resize(kMaxAgentRules);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // Worked out before the rule is moved away below, since both the accepted and the rejected
    // path need it.
    const std::string id = mined_rule_id(rules[i].id, i);
    auto candidate = convert_rule(std::move(rules[i]), id, model_id, taken_ids);
    if (candidate) {
      // Only an accepted rule claims its id. If the first of two rules with the same id fails for
      // lack of examples, the second can still be accepted.
      taken_ids.insert(id);
      intake.accepted.push_back(std::move(candidate).value());
    } else {
      intake.rejected.push_back({id, std::string(kPassTwoOrigin), candidate.error().message});
    }
  }
  // Conversion moves the rules' contents but leaves the vector's size, so this equals accepted
  // plus rejected.
  intake.taken = rules.size();
  return intake;
}

core::Result<AgentIntake> run_agent_pass(const std::vector<CorpusFile>& corpus, const CorpusStats& stats,
                                         const std::vector<RuleCandidate>& pass_one, judge::ChatBackend& backend,
                                         std::string_view model_id, ReportOut& out) {
  const std::vector<SampledPassage> sample = sample_corpus(corpus);
  // Written before the backend is called, so the line shows while the model works, and a failed
  // write stops the pass before anything is sent.
  if (auto line = out.line(pass_two_line(sample, model_id)); !line) return core::fail(line.error());
  auto rules = ask_mining_agent(backend, build_mining_request(build_mining_prompt(stats, sample)));
  if (!rules) {
    auto line = out.line(fmt::format("quorvel: warning: mining agent unavailable ({}); keeping pass-1 candidates only",
                                     rules.error().message));
    if (!line) return core::fail(line.error());
    // An empty intake counts as success, which lets the caller carry on with the first pass's
    // candidates.
    return AgentIntake{};
  }
  std::set<std::string> taken_ids;
  for (const RuleCandidate& candidate : pass_one) taken_ids.insert(candidate.id);
  return take_in_agent_rules(std::move(rules).value(), model_id, std::move(taken_ids));
}

}  // namespace quorvel::learn
