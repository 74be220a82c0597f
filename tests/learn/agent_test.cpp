/*
 * Checks the pass that has a model propose lint rules from a writer's corpus, stage by stage:
 * sampling passages, building the prompt and request, reading the reply, asking with a retry, and
 * taking in the proposed rules. Each stage is a call whose result the next one could use, but the
 * tests feed every stage its own input, so a failure points at one stage. The model is replaced by
 * a backend that hands out queued answers and records the requests. Exact texts are compared in
 * many places, so rewording a prompt or a message means changing the tests too.
 */
#include "learn/agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "learn/support/fake_backend.h"
#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

using Json = nlohmann::ordered_json;
using testing::corpus_file;
using testing::FakeBackend;
using testing::reply;

// The time is counted from the clock's epoch, so a larger number means a newer file.
CorpusFile file_at(std::string name, std::string text, int seconds) {
  CorpusFile file = corpus_file(std::move(name), std::move(text));
  file.modified = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  return file;
}

// `count` paragraphs of 500 bytes each, too long to be packed two to a passage.
std::string passages(std::size_t count, const std::string& prefix) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string paragraph = prefix + std::to_string(i) + ":";
    // resize pads or cuts to exactly 500 bytes. The label stays in front of the colon, where
    // label_of finds it.
    paragraph.resize(500, 'x');
    text += paragraph + "\n\n";
  }
  return text;
}

// "p12:xxx" gives "p12". Text without a colon comes back whole, since substr then runs to the end.
std::string label_of(const SampledPassage& passage) { return passage.text.substr(0, passage.text.find(':')); }

TEST(SampleCorpus, SpreadsEachFilesShareNewestFirst) {
  const std::vector<SampledPassage> one = sample_corpus({file_at("a.txt", passages(50, "p"), 0)});
  std::vector<std::string> texts;
  for (const SampledPassage& p : one) texts.push_back(label_of(p));
  std::vector<std::string> expected;
  // 28 picks spread evenly over indexes 0 to 49, both ends included: i = 1 gives 49/27 = 1, i = 2
  // gives 98/27 = 3 and i = 27 gives 49. At 500 bytes each they come to 14,000 bytes, so the limit
  // on the number of passages applies here and not the byte budget.
  for (std::size_t i = 0; i < 28; ++i) expected.push_back("p" + std::to_string(i * 49 / 27));
  EXPECT_EQ(texts, expected);

  const std::vector<SampledPassage> three =
      sample_corpus({file_at("old.txt", passages(30, "o"), 1), file_at("new.txt", passages(30, "n"), 3),
                     file_at("mid.txt", passages(30, "m"), 2)});
  std::map<std::string, int> per_file;
  for (const SampledPassage& p : three) ++per_file[p.name];
  // A third of 28, rounded up, is 10. The two newer files get that many and the oldest is left
  // with the remaining 8.
  EXPECT_EQ(per_file, (std::map<std::string, int>{{"new.txt", 10}, {"mid.txt", 10}, {"old.txt", 8}}));
  EXPECT_EQ(three.front().name, "new.txt");

  std::vector<CorpusFile> forty;
  // With more files than places each one taken gives a single passage, and the oldest go without:
  // from f39 down, 28 files end at f12.
  for (int i = 0; i < 40; ++i) forty.push_back(file_at(fmt::format("f{:02}.txt", i), "only passage", i));
  const std::vector<SampledPassage> newest = sample_corpus(forty);
  ASSERT_EQ(newest.size(), 28U);
  EXPECT_EQ(newest.front().name, "f39.txt");
  EXPECT_EQ(newest.back().name, "f12.txt");
}

TEST(SampleCorpus, StopsAtThePassageThatDoesNotFitTheBudget) {
  // After 17 passages of 890 bytes (the 14 of the newer file, three of the
  // older one) 870 bytes are left; the 880-byte passage ends sampling
  // although a shorter one follows it.
  const std::string big(890, 'x');
  // Two files share the 28 places, 14 each, so the newer file fills its share exactly and sampling
  // moves on to the older one.
  std::string newer;
  for (int i = 0; i < 14; ++i) newer += big + "\n\n";
  const std::string older = big + "\n\n" + big + "\n\n" + big + "\n\n" + std::string(880, 'y') + "\n\n" +
                            std::string(500, 'z');
  const std::vector<SampledPassage> sample = sample_corpus({file_at("a.txt", newer, 3), file_at("b.txt", older, 2)});
  EXPECT_EQ(sample.size(), 17U);
  // 17 passages of 890 bytes are 15,130 bytes; a quarter of that is 3782.5, shown as 3782. The
  // next line checks the singular form and that four bytes count as one token.
  EXPECT_EQ(pass_two_line(sample, "m"), "Pass 2 (mining agent): 17 passages (~3782 tokens) -> m");
  EXPECT_EQ(pass_two_line({{"a", "abcd", "plain-text"}}, "m"), "Pass 2 (mining agent): 1 passage (~1 tokens) -> m");
  // A passage is cut to 900 characters before it is measured.
  const std::vector<SampledPassage> cut = sample_corpus({file_at("a.txt", std::string(950, 'z'), 0)});
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(cut[0].text, std::string(900, 'z') + "…");
}

TEST(MiningPrompt, HoldsTheStatisticsTheSampleAndTheContract) {
  CorpusStats stats{.files = 1, .words = 812, .sentences = 40, .em_dashes = 0, .en_dashes = 2, .semicolons = 1,
                    .serial_with = 3, .serial_without = 0, .longest_sentence = 31, .mean_sentence = 20.5};
  stats.openers = {{"the", 4}, {"we", 2}};
  // The counts stand in the order of the known terms. The zeros at the first and last place are
  // what puts "utilize" and "endeavor" in the line of terms never used.
  stats.term_counts = {0, 1, 1, 1, 1, 0};
  const std::string prompt = build_mining_prompt(stats, {{"a.md", "Text one.", "markdown"}});
  const std::string head =
      "You are quorvel's rule-mining agent. Below are statistics computed over a writer's FULL body of prior "
      "writing, then sample passages from it. Propose lint rules that capture this writer's personal style so "
      "AI-drafted text can be checked against their voice: patterns the writer NEVER uses (flag them), and "
      "consistent habits (flag deviations).\n\nCorpus statistics:\n"
      "- 1 files, ~812 words, 40 sentences\n"
      "- punctuation: 0 em dashes, 2 en dashes, 1 semicolons\n"
      "- serial (Oxford) comma: 3 lists with it, 0 without\n"
      "- sentence length: mean 20 words, longest 31\n"
      "- most common sentence openers: \"the\" (4), \"we\" (2)\n"
      "- terms never used: utilize, endeavor\n"
      "\nSample passages:\n--- passage 1 (a.md, markdown) ---\nText one.\n"
      "\nRespond with ONLY a JSON array of at most 10 rules. Each rule:\n{\"id\": \"kebab-case-name\", ";
  // The prompt is compared up to the start of the rule format and again at its very end; the text
  // between is not pinned down here.
  EXPECT_EQ(prompt.substr(0, head.size()), head);
  EXPECT_TRUE(prompt.ends_with("\"leading\" rules match sentence openers. Return [] if nothing is reliable."));

  // With no openers and every term used, the two lines read "n/a" and "none" instead of ending in
  // nothing. Without passages the heading stays and is followed by blank lines.
  const std::string empty = build_mining_prompt(CorpusStats{.term_counts = {1, 1, 1, 1, 1, 1}}, {});
  EXPECT_NE(empty.find("- most common sentence openers: n/a\n- terms never used: none\n\nSample passages:\n\n"
                       "Respond"),
            std::string::npos);
  EXPECT_EQ(build_mining_request("hi").dump(),
            R"({"messages":[{"role":"user","content":"hi"}],"temperature":0})");
}

TEST(ReadAgentReply, TakesTheArrayOutOfFencesAndProse) {
  const std::string rule = R"([{"id": "a", "description": "d"}])";
  struct Case {
    const char* name;
    std::string reply;
    bool readable;
  };
  // An empty array is a readable answer that proposes no rules, unlike prose without an array. One
  // element lacking an id makes the whole reply unreadable; the good element beside it is not
  // kept.
  const std::vector<Case> cases = {
      {"bare", rule, true},
      {"fenced with a tag", "```json\n" + rule + "\n```\n", true},
      {"fenced without a tag", "```" + rule + "```", true},
      {"prose around", "Here are the rules:\n" + rule + "\nHope this helps.", true},
      {"empty array", "[]", true},
      {"prose only", "I could not find any reliable rules.", false},
      {"one element without an id", R"(Rules: [{"id": "a", "description": "d"}, {"description": "e"}])", false},
      {"brackets reversed", "] nothing [", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_agent_reply(c.reply).has_value(), c.readable);
  }
}

TEST(AskMiningAgent, RetriesAnUnreadableReplyOnceAndNeverAChatError) {
  const std::string prose(250, 'p');
  struct Case {
    const char* name;
    std::deque<core::Result<Json, judge::ChatError>> answers;
    // How many requests the backend must have received by the end, the retry included.
    std::size_t requests;
    std::string failure;  // empty for success
  };
  std::vector<Case> cases;
  // The failure quotes the reply cut to 200 characters, so 250 come back as 200 and an ellipsis.
  cases.push_back({"prose twice", {reply(prose), reply(prose)}, 2,
                   "mining agent returned no parseable rule array: " + std::string(200, 'p') + "…"});
  // A chat error ends the attempt after one request, with its message passed on unchanged. A
  // response that holds no text is treated like unreadable prose and is asked for again.
  cases.push_back({"chat error", {core::fail(judge::ChatError{"http", "HTTP 500: boom"})}, 1, "HTTP 500: boom"});
  cases.push_back({"no text, then rules", {Json{{"choices", Json::array()}}, reply("[]")}, 2, ""});
  cases.push_back({"no text twice", {Json{{"x", 1}}, Json{{"x", 1}}}, 2,
                   "no textual content in chat response: {\"x\":1}"});
  cases.push_back({"rules at once", {reply(R"([{"id": "a", "description": "d"}])")}, 1, ""});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are moved out of the case, which is why the loop takes it by non-const
    // reference.
    FakeBackend backend(std::move(c.answers));
    const Json request = build_mining_request("p");
    auto rules = ask_mining_agent(backend, request);
    EXPECT_EQ(backend.requests.size(), c.requests);
    // The retry repeats the request as it was, with nothing added about the first reply.
    for (const Json& sent : backend.requests) EXPECT_EQ(sent, request);
    if (c.failure.empty()) {
      EXPECT_TRUE(rules.ok());
    } else {
      ASSERT_FALSE(rules.ok());
      EXPECT_EQ(rules.error().message, c.failure);
    }
  }
}

// A rule that passes every check: its pattern "zq" occurs in the first text of the example and not
// in the second. Tests spoil one property at a time, so a rejection can be put down to that
// property.
MinedRule mined(std::string id, std::vector<MinedExample> examples = {{"zq here", "fine"}}) {
  return MinedRule{.id = std::move(id), .description = "Flags zq.", .patterns = {{"zq"}}, .examples = std::move(examples)};
}

TEST(TakeInAgentRules, RejectsForTheFirstFailingCheck) {
  std::vector<MinedRule> rules;
  // Ids are normalised before they are compared, so "No Em Dash" collides with the "no-em-dash"
  // passed in as already taken.
  rules.push_back(mined("No Em Dash"));  // 0: taken by the statistics pass
  MinedRule capital = mined("capital");
  // Engine names are case-sensitive: "leading" is allowed, "Leading" is not.
  capital.engine = "Leading";
  rules.push_back(capital);  // 1
  MinedRule statistical = mined("stat");
  // The line break must appear escaped in the reason, which keeps that reason on one line.
  statistical.engine = "statistical\n";
  rules.push_back(statistical);              // 2
  rules.push_back(mined("no-examples", {}));  // 3
  MinedRule dots = mined("dots");
  // Nothing is left once spaces and trailing dots are removed, so this counts as an empty
  // description.
  dots.description = " ... ";
  rules.push_back(dots);  // 4
  MinedRule bad_regex = mined("bad-regex");
  bad_regex.patterns = {{"(open"}};
  rules.push_back(bad_regex);          // 5
  rules.push_back(mined("Kept One"));  // 6
  // Punctuation and the double space vanish, which gives "kept-one" again. The rule accepted just
  // before has claimed that id, so ids are checked within the batch as well as against the given
  // set.
  rules.push_back(mined("kept  one!"));  // 7: the same id again
  const AgentIntake intake = take_in_agent_rules(rules, "m", {"no-em-dash"});
  // `taken` counts the rules looked at, not those accepted: one accepted and seven rejected make
  // eight.
  EXPECT_EQ(intake.taken, 8U);
  ASSERT_EQ(intake.accepted.size(), 1U);
  EXPECT_EQ(intake.accepted[0].id, "kept-one");
  ASSERT_EQ(intake.rejected.size(), 7U);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"no-em-dash", "duplicate rule id"},
      {"capital", "engine \"Leading\" not allowed for mined rules (use phrase or leading)"},
      {"stat", "engine \"statistical\\n\" not allowed for mined rules (use phrase or leading)"},
      {"no-examples", "no examples (mined rules must quote your text)"},
      {"dots", "empty description"},
      {"bad-regex", "rules/bad-regex.md: patterns[0]: invalid regex \"(open\": missing closing parenthesis"},
      {"kept-one", "duplicate rule id"},
  };
  // Rejections keep the order of the input. Rule 6 was accepted, so the last entry here belongs to
  // rule 7. Reasons are compared as prefixes, which leaves room for further detail after them.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(intake.rejected[i].id, expected[i].first);
    EXPECT_TRUE(intake.rejected[i].reason.starts_with(expected[i].second)) << intake.rejected[i].reason;
    EXPECT_EQ(intake.rejected[i].origin, "pass 2 (mining agent)");
  }
}

TEST(TakeInAgentRules, ConvertsEngineSeverityDescriptionAndPatterns) {
  struct Case {
    std::optional<std::string> severity;
    std::string written;
  };
  // A mined rule is never written as an error: "error" is lowered to "warning". What is not
  // exactly "error" or "warning", such as "info", no value or a capitalised "Warning", becomes
  // "suggestion".
  for (const Case& c : std::vector<Case>{{"error", "warning"}, {"warning", "warning"}, {"info", "suggestion"},
                                         {std::nullopt, "suggestion"}, {"Warning", "suggestion"}}) {
    SCOPED_TRACE(c.severity.value_or("absent"));
    MinedRule rule = mined("x");
    rule.severity = c.severity;
    const AgentIntake intake = take_in_agent_rules({rule}, "m", {});
    ASSERT_EQ(intake.accepted.size(), 1U);
    EXPECT_EQ(intake.accepted[0].rule.severity, c.written);
    EXPECT_EQ(intake.accepted[0].rule.engine, "phrase");
  }
  MinedRule rule = mined("x");
  // Spaces and trailing dots are stripped first, so that the source can be added in brackets and
  // the sentence closed with a single full stop.
  rule.description = "  Flags zq...  ";
  rule.mined_from = "  passage 2, twice ";
  rule.patterns = {{"zq", "m", "s"}};
  const AgentIntake sourced = take_in_agent_rules({rule}, "openai:http://h/v1#mock", {});
  ASSERT_EQ(sourced.accepted.size(), 1U);
  const core::RuleDef& def = sourced.accepted[0].rule;
  EXPECT_EQ(def.description, "Flags zq (mined by openai:http://h/v1#mock from passage 2, twice).");
  EXPECT_EQ(def.patterns[0].message, "m");
  EXPECT_EQ(def.patterns[0].fix, std::nullopt);
  // A blank source counts as none and is replaced by "your corpus sample".
  rule.mined_from = " ";
  EXPECT_EQ(take_in_agent_rules({rule}, "m", {}).accepted[0].rule.description,
            "Flags zq (mined by m from your corpus sample).");

  std::vector<MinedRule> twelve;
  // The prompt asks for at most 10 rules, and the intake holds to that whatever the model sends:
  // the last two of the twelve are neither accepted nor counted as taken.
  for (int i = 0; i < 12; ++i) twelve.push_back(mined("r" + std::to_string(i)));
  const AgentIntake capped = take_in_agent_rules(twelve, "m", {});
  EXPECT_EQ(capped.taken, 10U);
  EXPECT_EQ(capped.accepted.size(), 10U);
  // Neither "!!!" nor "" leaves anything to build an id from. The numbered fallback keeps the two
  // apart, where equal empty ids would clash as duplicates.
  EXPECT_EQ(take_in_agent_rules({mined("!!!"), mined("")}, "m", {}).accepted[1].id, "mined-2");
}

}  // namespace
}  // namespace quorvel::learn
