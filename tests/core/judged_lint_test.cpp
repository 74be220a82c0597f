/*
 * Checks the lint that adds a judge's findings to those of the local rules. A small registry with
 * one phrase rule and three inferential ones is linted over a fixed text while a scripted judge
 * supplies the answers, and the tests follow an answer through grounding, the confidence floor,
 * the scope and suppression checks, and the final ordering. Grounding is counted before the later
 * filters, so a dropped finding still appears in the stats. In the default setup the text gives
 * two chunks, one for the sentence and paragraph rules and one for the document rule.
 */
#include "core/judged_lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/judge_chunks.h"
#include "core/lint.h"
#include "support/fake_judge.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::judge_failure;
using testing::JudgeReply;
using testing::MemoryCache;
using testing::ProgressLog;
using testing::rules_from;
using testing::ScriptedJudge;

// The extra lines go in the middle of the YAML, so each must end with its own newline. The ids
// given here are short, while findings carry them with the prefix t/.
std::string inferential_rule(const std::string& id, const std::string& extra) {
  return "id: " + id + "\nengine: inferential\ndescription: Judged.\n" + extra +
         "rubric: Flag it.\nflag_examples: [f1, f2, f3]\npass_examples: [p1, p2, p3]\n";
}

// A phrase rule, then inferential rules judged by sentence (prose scope), by
// paragraph (text scope, style intent) and on the whole document (all scope).
const RuleRegistry& registry() {
  // Built on first use and then shared by the tests, which only read it.
  static const RuleRegistry rules = rules_from({
      "id: p\nengine: phrase\npatterns: [shall]\n",
      inferential_rule("vague", "scope: prose\ngranularity: sentence\n"),
      inferential_rule("tone", "scope: text\nintent: style\ngranularity: paragraph\n"),
      inferential_rule("whole", "scope: all\ngranularity: document\n"),
  });
  return rules;
}

// The phrase rule matches \"shall\" at 12 to 17, so the default lint has one local finding, t/p,
// besides whatever the judge adds. The blank line splits the text into two blocks.
const std::string kText = "The parties shall meet. Things happened somehow.\n\nIt was very good.";

JudgeFinding answer(std::string rule, std::string quote, float confidence = 0.9F) {
  return JudgeFinding{.rule = std::move(rule), .quote = std::move(quote), .confidence = confidence};
}

// Answers each chunk with the findings whose rule the chunk judges.
ScriptedJudge::Script answering(std::vector<JudgeFinding> findings) {
  // The script owns its copy of the findings, since it is called after the function that made it
  // has returned.
  return [findings = std::move(findings)](const JudgeChunk& chunk) -> JudgeReply {
    JudgeAnswer out;
    for (const JudgeFinding& f : findings) {
      // Without this filter both chunks would return every finding, and those for rules a chunk
      // doesn't judge would be counted as hallucinated.
      if (std::find(chunk.rule_ids.begin(), chunk.rule_ids.end(), f.rule) != chunk.rule_ids.end()) out.push_back(f);
    }
    return out;
  };
}

// Passes no cache and makes a new judge for each call, so one case can't affect the next.
LintResult judged(std::vector<JudgeFinding> findings, const LintOptions& options = {},
                  const std::string& text = kText) {
  ScriptedJudge judge(answering(std::move(findings)));
  return lint_text_with_judge_silent(text, options, registry(), judge, nullptr).value();
}

std::vector<std::string> rule_ids(const LintResult& result) {
  std::vector<std::string> out;
  for (const Finding& f : result.findings) out.push_back(f.rule_id.str());
  return out;
}

TEST(LintTextWithJudge, WithoutInferentialRulesIsTheLocalLintWithZeroStats) {
  // Enabling only the phrase rule leaves nothing to judge, yet progress is still reported once, as
  // {0, 0}.
  const LintOptions options{.enable = std::vector<std::string>{"p"}};
  ScriptedJudge judge(answering({}));
  ProgressLog progress;
  const LintResult result =
      lint_text_with_judge(kText, options, registry(), judge, nullptr, progress.callback()).value();
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
  EXPECT_TRUE(judge.calls.empty());
  EXPECT_EQ(result.judge, JudgeStats{});
  LintResult local = lint_text(kText, options, registry());
  // The judged lint reports stats even when they are zero, so the local result gets the same empty
  // stats before the two are compared whole.
  local.judge = JudgeStats{};
  EXPECT_EQ(result, local);
}

TEST(LintTextWithJudge, BuildsAdvisoryFindingsFromGroundedAnswers) {
  JudgeFinding rewrite = answer("t/vague", "Things happened somehow", 0.8F);
  rewrite.explanation = "  Vague about what happened. ";
  rewrite.suggested_rewrite = "The goods arrived late";
  // Has no rewrite, so neither a suggestion nor a fix may appear, and its explanation is only
  // white space, so the message must fall back to one naming the rule.
  JudgeFinding blank = answer("t/tone", "very good", 1.7F);
  blank.explanation = " \n ";
  const LintResult result = judged({rewrite, blank});

  ASSERT_EQ(rule_ids(result), (std::vector<std::string>{"t/p", "t/vague", "t/tone"}));
  const Finding& vague = result.findings[1];
  EXPECT_EQ(vague.span, (Span{24, 47}));
  EXPECT_EQ(vague.tier, Tier::Inferential);
  EXPECT_EQ(vague.intent, Intent::Detection);
  EXPECT_EQ(vague.severity, Severity::Warning);
  // The explanation is kept with its outer spaces; only a blank one is replaced.
  EXPECT_EQ(vague.message, "  Vague about what happened. ");
  EXPECT_EQ(vague.confidence, 0.8F);
  EXPECT_EQ(vague.suggestion, "The goods arrived late");
  // The fix replaces exactly the span of the quote and is marked MaybeIncorrect, because the new
  // text comes from the judge.
  EXPECT_EQ(vague.fix, (Fix{.edits = {FixEdit{.range = {24, 47}, .replacement = "The goods arrived late"}},
                            .applicability = Applicability::MaybeIncorrect}));
  EXPECT_EQ(vague.weight, std::nullopt);
  EXPECT_EQ(vague.line, 1U);
  // Columns count from 1, so the finding at offset 24 on the first line is in column 25.
  EXPECT_EQ(vague.column, 25U);

  const Finding& tone = result.findings[2];
  EXPECT_EQ(tone.message, "Flagged by t/tone.");
  EXPECT_EQ(tone.intent, Intent::Style);
  EXPECT_EQ(tone.confidence, 1.0F);
  EXPECT_EQ(tone.suggestion, std::nullopt);
  EXPECT_EQ(tone.fix, std::nullopt);
  EXPECT_EQ(result.judge, (JudgeStats{.chunks = 2, .grounded = 2}));
}

// The floor is inclusive and is compared after clamping. NaN becomes 0, so it falls below the
// default floor of 0.6 but passes a configured floor of 0.
TEST(LintTextWithJudge, KeepsFindingsAtOrAboveTheConfidenceFloor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float confidence;
    std::optional<float> floor;
    bool kept;
  };
  const std::vector<Case> cases = {
      {.name = "default floor, at it", .confidence = 0.6F, .kept = true},
      {.name = "default floor, below it", .confidence = 0.59F, .kept = false},
      {.name = "clamped from above", .confidence = 1.7F, .kept = true},
      {.name = "NaN counts as 0", .confidence = nan, .kept = false},
      {.name = "NaN with floor 0", .confidence = nan, .floor = 0.0F, .kept = true},
      {.name = "configured lower", .confidence = 0.4F, .floor = 0.3F, .kept = true},
      {.name = "configured higher", .confidence = 0.9F, .floor = 0.95F, .kept = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintOptions options;
    // Left unset when the case gives no floor, so that the default applies.
    if (c.floor) options.judge = JudgeOptions{.floor = c.floor};
    const LintResult result = judged({answer("t/vague", "Things happened", c.confidence)}, options);
    // The local t/p finding is there in either case, hence 2 or 1 rather than 1 or 0.
    EXPECT_EQ(rule_ids(result).size(), c.kept ? 2U : 1U);
    EXPECT_EQ(result.judge->grounded, 1U) << "grounded counts findings the floor drops";
  }
}

// The configured severity does reach the judge through the prompt, but a judge's finding is
// reported no higher than a warning here. The prompts are recorded to check both halves.
TEST(LintTextWithJudge, ReportsErrorSeverityAsWarning) {
  const LintOptions options{.severity = std::map<std::string, Severity>{{"vague", Severity::Error}}};
  std::vector<std::string> prompts;
  ScriptedJudge judge([&](const JudgeChunk& chunk) -> JudgeReply {
    prompts.push_back(chunk.prompt);
    return answering({answer("t/vague", "Things happened")})(chunk);
  });
  const LintResult result = lint_text_with_judge_silent(kText, options, registry(), judge, nullptr).value();
  ASSERT_EQ(rule_ids(result), (std::vector<std::string>{"t/p", "t/vague"}));
  EXPECT_EQ(result.findings[1].severity, Severity::Warning);
  ASSERT_FALSE(prompts.empty());
  // The chunk with the sentence and paragraph rules is asked before the document one, so its
  // prompt is the first recorded.
  EXPECT_NE(prompts[0].find("Rule `t/vague` (severity: error, granularity: sentence)"), std::string::npos);
}

TEST(LintTextWithJudge, KeepsOnlyFindingsInsideTheirRulesScopeAndNotSuppressed) {
  // The same quote serves two rules: it crosses a sentence end, which the prose rule refuses, but
  // stays in one block, which the text rule accepts.
  const std::string across = "shall meet. Things";  // two sentences of one block
  struct Case {
    const char* name;
    std::string text;
    JudgeFinding finding;
    bool kept;
  };
  // The suppression cases add a directive that names the rule by its short id and covers the line
  // after it. Naming vague there leaves a t/tone finding on that line in place.
  const std::vector<Case> cases = {
      {.name = "prose: across two sentences", .text = kText, .finding = answer("t/vague", across), .kept = false},
      {.name = "text: two sentences of one block", .text = kText, .finding = answer("t/tone", across), .kept = true},
      {.name = "text: across two blocks",
       .text = kText,
       .finding = answer("t/tone", "somehow.\n\nIt was"),
       .kept = false},
      {.name = "all: across two blocks",
       .text = kText,
       .finding = answer("t/whole", "somehow.\n\nIt was"),
       .kept = true},
      {.name = "suppressed on its line",
       .text = kText + "\n\nquorvel-disable-next-line tone\nThe tone is off here.",
       .finding = answer("t/tone", "The tone is off here"),
       .kept = false},
      {.name = "another rule is not suppressed",
       .text = kText + "\n\nquorvel-disable-next-line vague\nThe tone is off here.",
       .finding = answer("t/tone", "The tone is off here"),
       .kept = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LintResult result = judged({c.finding}, {}, c.text);
    const std::vector<std::string> ids = rule_ids(result);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), c.finding.rule), c.kept ? 1 : 0);
    // The quote was found in the text in each case, so it counts as grounded even when scope or
    // suppression then removes it.
    EXPECT_EQ(result.judge->grounded, 1U);
  }
}

TEST(LintTextWithJudge, AppendsJudgeFindingsAfterLocalOnesBeforeOrdering) {
  // \"shall\" gets the same span from the judge as from the phrase rule, and the local finding
  // must come first. \"The parties\" is answered last but starts at 0, so it moves to the front:
  // judge findings are ordered together with local ones.
  const LintResult result = judged({answer("t/tone", "shall"), answer("t/tone", "The parties")});
  EXPECT_EQ(rule_ids(result), (std::vector<std::string>{"t/tone", "t/p", "t/tone"}));
  EXPECT_EQ(result.findings[0].span, (Span{0, 11}));
  EXPECT_EQ(result.findings[1].span, result.findings[2].span);
}

TEST(LintTextWithJudge, CountsHallucinationsAndFailedChunks) {
  ScriptedJudge judge([](const JudgeChunk& chunk) -> JudgeReply {
    // Makes the document chunk fail on both asks while the section chunk answers. The t/whole
    // finding below is then hallucinated although its quote exists, because that chunk doesn't
    // judge the rule.
    if (chunk.rule_ids[0] == "t/whole") return judge_failure();
    return JudgeAnswer{answer("t/whole", "Things"), answer("t/vague", "Nothing like this is in the text"),
                       answer("t/vague", "Things happened")};
  });
  MemoryCache cache;
  const LintResult result = lint_text_with_judge_silent(kText, {}, registry(), judge, &cache).value();
  EXPECT_EQ(rule_ids(result), (std::vector<std::string>{"t/p", "t/vague"}));
  EXPECT_EQ(result.judge, (JudgeStats{.chunks = 2,
                                      .chunks_failed = 1,
                                      .grounded = 1,
                                      .hallucinated = {{"t/vague", 1}, {"t/whole", 1}}}));
  // One ask for the section and two for the failing document chunk.
  EXPECT_EQ(judge.calls.size(), 3U);
  EXPECT_EQ(cache.puts.size(), 1U);

  // The second lint is answered from the cache for the section; the document
  // chunk, never stored, is asked again.
  const LintResult again = lint_text_with_judge_silent(kText, {}, registry(), judge, &cache).value();
  // Compares only the findings, because the stats differ by the cache hit. The calls rise from 3
  // to 5, both new ones for the document chunk.
  EXPECT_EQ(again.findings, result.findings);
  EXPECT_EQ(again.judge->cache_hits, 1U);
  EXPECT_EQ(judge.calls.size(), 5U);
}

// A judge that is down doesn't make the lint fail: the local findings come back and the stats say
// that no chunk was answered.
TEST(LintTextWithJudge, AJudgeThatAlwaysFailsLeavesTheLocalFindings) {
  ScriptedJudge judge([](const JudgeChunk&) { return judge_failure(); });
  const LintResult result = lint_text_with_judge_silent(kText, {}, registry(), judge, nullptr).value();
  EXPECT_EQ(rule_ids(result), (std::vector<std::string>{"t/p"}));
  EXPECT_EQ(result.judge->chunks_failed, result.judge->chunks);
  EXPECT_EQ(judge.calls.size(), 2 * result.judge->chunks);
}

TEST(LintTextWithJudge, SilentVariantGivesTheSameResult) {
  const std::vector<JudgeFinding> findings = {answer("t/vague", "Things happened"), answer("t/whole", "very good")};
  ScriptedJudge judge(answering(findings));
  ProgressLog progress;
  const LintResult reported = lint_text_with_judge(kText, {}, registry(), judge, nullptr, progress.callback()).value();
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {1, 2}, {2, 2}}));
  // The helper runs the silent variant with its own judge and no cache, so the stats must agree as
  // well as the findings.
  EXPECT_EQ(judged(findings), reported);
}

}  // namespace
}  // namespace quorvel::core
