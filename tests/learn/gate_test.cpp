/*
 * Checks the gate that runs mined rules over the user's own corpus, keeps those that stay silent
 * and pass their examples, and gives a reason for each drop. Candidates are rendered to rule files
 * first, as phrase() does, and then handed to run_gate with a corpus held in memory. The last test
 * builds a result by hand to pin the report's exact text.
 */
#include "learn/gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

using testing::corpus_file;

// The id and pattern must be ones the renderer accepts, since the value is taken whether or not
// the expectation holds.
RuleCandidate phrase(const std::string& id, const std::string& pattern, std::vector<MinedExample> examples,
                     std::string_view origin = kPassTwoOrigin) {
  auto rendered = render_mined_rule_file(
      GeneratedRule{.id = id, .engine = "phrase", .severity = "warning", .description = "d",
                    .examples = std::move(examples), .patterns = {{.pattern = pattern}}},
      origin);
  EXPECT_TRUE(rendered.ok()) << rendered.error().message;
  return std::move(rendered).value();
}

// 40 passages, two of which say "hereby".
std::vector<CorpusFile> forty_passages() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += (i == 3 || i == 30) ? "We hereby agree.\n\n" : "We agree.\n\n";
  }
  std::vector<CorpusFile> corpus;
  // A limit of one byte is too small for any two paragraphs to share a passage, and a long one is
  // never cut, so this gives exactly 40.
  std::vector<std::string> passages = split_passages(text, 1);
  for (std::size_t i = 0; i < passages.size(); ++i) {
    corpus.push_back(corpus_file("f" + std::to_string(i) + ".txt", passages[i]));
  }
  return corpus;
}

// The corpus check comes before the examples: no-hereby also has a bad example that does not
// match, yet the reason given is its 2 hits. Example indexes start at 0, and the first failure is
// the one reported, so bad-example names bad[0] although bad[1] is wrong too.
TEST(Gate, DropsForTheFirstFailingCheckAndKeepsTheRest) {
  const std::vector<CorpusFile> corpus = forty_passages();
  const std::vector<RuleCandidate> candidates = {
      phrase("no-hereby", "\\bhereby\\b", {{"not flagged", "fine"}}),
      phrase("no-whereas", "\\bwhereas\\b", {{"whereas it", "it"}}, kPassOneOrigin),
      phrase("bad-example", "\\bwitnesseth\\b", {{"no match here", "fine"}, {"also wrong", "fine"}}),
      phrase("good-example", "\\bheretofore\\b", {{"heretofore", "fine"}, {"heretofore x", "heretofore"}}),
  };
  auto gate = run_gate(candidates, corpus, "personal");
  ASSERT_TRUE(gate.ok()) << gate.error().message;
  EXPECT_EQ(gate->passages, 40U);
  ASSERT_EQ(gate->kept.size(), 1U);
  EXPECT_EQ(gate->kept[0].id, "no-whereas");
  EXPECT_EQ(gate->dropped,
            (std::vector<DroppedCandidate>{
                {"no-hereby", "pass 2 (mining agent)", "fired on 2 of 40 corpus passages (your writing does this)"},
                {"bad-example", "pass 2 (mining agent)", "examples.bad[0] is not flagged by the rule"},
                {"good-example", "pass 2 (mining agent)", "examples.good[1] is flagged by the rule"},
            }));
}

TEST(Gate, DropsAPatternThatHitsTheMatchLimitOnTheCorpus) {
  // The final "!" stops the pattern from matching, so a backtracking engine tries the many ways to
  // split 40 letters between the nested repeats. Hitting the limit drops the rule instead of
  // counting as silence or failing the gate.
  const std::vector<CorpusFile> corpus = {corpus_file("a.txt", std::string(40, 'a') + "!")};
  auto gate = run_gate({phrase("runaway", "(a+)+$", {{"aa", "b"}})}, corpus, "personal");
  ASSERT_TRUE(gate.ok());
  EXPECT_TRUE(gate->kept.empty());
  EXPECT_EQ(gate->dropped, (std::vector<DroppedCandidate>{
                               {"runaway", "pass 2 (mining agent)", "a pattern hit the regex match limit on a.txt#0"}}));
}

// With no examples to check, silence on the corpus is enough. The two-word sentence is far below
// the limit of 30.
TEST(Gate, KeepsARuleWithoutExamplesThatStaysSilent) {
  auto rendered = render_mined_rule_file(
      GeneratedRule{.id = "sentence-length", .engine = "statistical", .severity = "suggestion", .description = "d",
                    .metric = "sentence-length", .params = std::map<std::string, double>{{"max_words", 30}}},
      kPassOneOrigin);
  ASSERT_TRUE(rendered.ok());
  auto gate = run_gate({*rendered}, {corpus_file("a.txt", "Short one.")}, "personal");
  ASSERT_TRUE(gate.ok());
  ASSERT_EQ(gate->kept.size(), 1U);
}

// An id wider than its column is printed whole with one space after it. The total of 3 adds the
// intake rejection to the gate's own one kept and one dropped.
TEST(GateReport, PadsIdsAndListsGateDropsBeforeIntakeRejections) {
  GateResult gate{.passages = 1};
  gate.kept = {phrase("no-x", "x", {{"x", "y"}}, kPassOneOrigin)};
  gate.dropped = {{"an-id-that-is-longer-than-twenty-eight", "pass 2 (mining agent)", "why"}};
  const std::vector<DroppedCandidate> intake = {{"dup", "pass 2 (mining agent)", "duplicate rule id"}};
  EXPECT_EQ(gate_report(gate, "personal", intake),
            (std::vector<std::string>{
                "Self-consistency gate over 1 corpus passage:",
                "  kept    personal/no-x                         self-fire 0/1 [pass 1 (statistics)]",
                "  dropped personal/an-id-that-is-longer-than-twenty-eight why [pass 2 (mining agent)]",
                "  dropped personal/dup                          duplicate rule id [pass 2 (mining agent)]",
                "Kept 1 of 3 candidates.",
            }));
  // An empty result still prints its header and total, here with the plural "passages".
  EXPECT_EQ(gate_report(GateResult{.passages = 2}, "p", {}),
            (std::vector<std::string>{"Self-consistency gate over 2 corpus passages:", "Kept 0 of 0 candidates."}));
}

}  // namespace
}  // namespace quorvel::learn
