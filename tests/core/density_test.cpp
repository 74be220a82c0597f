/*
 * Checks an engine that reports a pattern when its matches per 1000 words exceed a threshold. The
 * table tests turn YAML into a rule, run it through walk() and compare the findings; two others go
 * through run_engines, to see the scope filter and the threshold option at work. Blocks have to be
 * fed before the document step, since the one finding carries the count for the whole text. Its
 * weight is the number of matches beyond the allowance, threshold * words / 1000. The last tests
 * cover clamping, the regex match limit and build errors.
 */
#include "core/engines/density.h"

#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/scoring.h"
#include "core/segment.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rule_from;
using testing::rules_from;

// Suggestion and fix stay unset. The message holds both the match count and the word total, so
// comparing the text checks these numbers too.
EngineFinding found(std::string message, Span span, std::uint32_t weight) {
  return EngineFinding{.message = std::move(message), .weight = weight, .span = span};
}

// `count` words in sentences of ten, the first `marked` of them "perhaps" and
// the rest "word": the first match always spans bytes 0 to 7.
std::string prose(std::size_t count, std::size_t marked) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // The separator goes before a word, so words 10, 20 and so on open a new sentence and the last
    // word is left for the closing period. A count of 0 gives a lone ".".
    if (i > 0) out += i % 10 == 0 ? ". " : " ";
    // A `marked` above `count` just marks every word; prose(500, 10) fills exactly the first
    // sentence with "perhaps".
    out += i < marked ? "perhaps" : "word";
  }
  return out + ".";
}

// Admits or refuses a block as a whole: prose takes paragraphs and list items, so a heading is
// out. Citation sentences inside an admitted block are not looked at here; the engine itself has
// to pass over them when it picks a span.
bool admits(Scope scope, const Block& block) {
  switch (scope) {
    case Scope::Prose: return block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem;
    case Scope::Text: return block.kind != BlockKind::Code;
    case Scope::All: return true;
  }
  // Reached only by a value without a case above; such a scope admits nothing.
  return false;
}

struct Walked {
  std::vector<EngineFinding> findings;
  std::vector<std::string> warnings;
};

// Walks the rule's density engine over the document as dispatch calls it: the
// blocks its scope admits, then the document step. Findings are as the engine
// reports them, before dispatch's scope filter.
Walked walk(const RuleEntry& entry, std::string_view text, bool markdown, std::optional<double> threshold) {
  auto engine = build_density_engine(entry.rule, entry.def, entry.rule.source_path);
  EXPECT_TRUE(engine) << (engine ? "" : display_load_error(engine.error()));
  const TextModel model = segment_text(text, markdown);
  // One context serves all the calls, so findings and warnings pile up in it until the return. An
  // unset threshold leaves the rule's own in force.
  EngineContext context{.text = text, .word_count = count_words(text, model), .threshold = threshold};
  // Both flags are needed: dispatch hands out steps by flag, so without paragraph there would be
  // no blocks to count in, and without document no step at which the total is known.
  EXPECT_EQ((*engine)->granularity(), (GranularityFlags{.paragraph = true, .document = true}));
  for (const Block& block : model.blocks()) {
    // Skipping a block affects the matches only; word_count was taken over the whole document
    // beforehand.
    if (admits(entry.rule.scope, block)) (*engine)->check_paragraph(block, context);
  }
  (*engine)->finish(model, context);
  return Walked{std::move(context.findings), std::move(context.warnings)};
}

// The pattern goes between single quotes, where YAML keeps backslashes as they are; a single quote
// inside the pattern would end the string early. std::to_string writes six decimals, so 8 becomes
// 8.000000 and something as small as 1e-9 would become 0.000000.
std::string density_rule(std::string_view pattern, std::string_view scope = "text", double threshold = 8) {
  return "id: dense\nengine: density\nscope: " + std::string(scope) + "\nmessage: Hedging.\npatterns: ['" +
         std::string(pattern) + "']\nthreshold: " + std::to_string(threshold) + "\n";
}

// A case that leaves fields out gets the rule with threshold 8, plain text, no override and no
// expected finding. Designated initializers must follow the order of declaration, so moving a
// field here breaks the tables below.
struct DensityCase {
  const char* name;
  std::string rule = density_rule(R"(\bperhaps\b)");
  std::string text;
  bool markdown = false;
  std::optional<double> threshold;
  std::vector<EngineFinding> expected;
};

// Spans are byte offsets with an exclusive end: the dash takes 3 bytes in UTF-8, hence {0, 3}, and
// x* matches empty at 0, 1 and 2 of "ab". In the bracket case the first match starts at the space,
// byte 9, but group 1 at byte 10.
TEST(DensityEngine, CountsRatesWeightsAndSpans) {
  // Threshold 8 allows 8 * 500 / 1000 = 4 matches in 500 words, so 4 pass, 5 weigh 1 and 10 weigh
  // 6. An override of -2 allows -1, which makes a single match weigh 2. In short texts the
  // allowance is a fraction: 2 matches in 5 words at 15 leave 2 - 0.075, reported as 2. Without a
  // match even -5 reports nothing.
  const std::vector<DensityCase> cases = {
      {.name = "10 matches in 500 words against 8: allowance 4, weight 6",
       .text = prose(500, 10),
       .expected = {found("Hedging. (10 occurrences in 500 words)", {0, 7}, 6)}},
      {.name = "a rate equal to the threshold is not reported", .text = prose(500, 4)},
      {.name = "one match beyond the allowance weighs 1",
       .text = prose(500, 5),
       .expected = {found("Hedging. (5 occurrences in 500 words)", {0, 7}, 1)}},
      {.name = "no match, no finding", .text = prose(20, 0), .threshold = -5},
      {.name = "an override of 0 reports any match, weighted by the count",
       .text = prose(500, 3),
       .threshold = 0,
       .expected = {found("Hedging. (3 occurrences in 500 words)", {0, 7}, 3)}},
      {.name = "a negative override reports every document with a match",
       .text = prose(500, 1),
       .threshold = -2,
       .expected = {found("Hedging. (1 occurrences in 500 words)", {0, 7}, 2)}},
      {.name = "an override far below zero saturates the weight instead of wrapping",
       .text = prose(500, 1),
       .threshold = -1e300,
       .expected = {found("Hedging. (1 occurrences in 500 words)", {0, 7}, 4294967295U)}},
      {.name = "an override above the rate silences the rule", .text = prose(500, 10), .threshold = 50},
      {.name = "a document without words counts as one word",
       .rule = density_rule("—"),
       .text = "— —",
       .expected = {found("Hedging. (2 occurrences in 1 words)", {0, 3}, 2)}},
      {.name = "empty matches count, and the first one is the span",
       .rule = density_rule("x*"),
       .text = "ab",
       .expected = {found("Hedging. (3 occurrences in 1 words)", {0, 0}, 3)}},
      {.name = "capture group 1 is the span, leaving out the white space before it",
       .rule = density_rule(R"((?:^|\s)(\([^)]*\)))", "text", 15),
       .text = "The court (again) delayed (twice).",
       .expected = {found("Hedging. (2 occurrences in 5 words)", {10, 17}, 2)}},
      {.name = "a group 1 that takes no part leaves the whole match",
       .rule = density_rule("x(y)?"),
       .text = "ax bxy",
       .expected = {found("Hedging. (2 occurrences in 2 words)", {1, 2}, 2)}},
      {.name = "the pattern's own message is ignored; the description stands in for a rule message",
       .rule = "id: d\nengine: density\ndescription: Described.\nthreshold: 1\n"
               "patterns:\n  - pattern: perhaps\n    message: Pattern message.\n",
       .text = prose(10, 1),
       .expected = {found("Described. (1 occurrences in 10 words)", {0, 7}, 1)}},
      {.name = "a prose rule skips a heading's matches, but its words are counted",
       .rule = density_rule("perhaps", "prose"),
       .text = "# perhaps perhaps\n\nperhaps word.",
       .markdown = true,
       .expected = {found("Hedging. (1 occurrences in 4 words)", {19, 26}, 1)}},
      {.name = "an all rule counts matches in code, never the words of code",
       .rule = density_rule("perhaps", "all"),
       .text = "perhaps word.\n\n```\nperhaps perhaps\n```\n",
       .markdown = true,
       .expected = {found("Hedging. (3 occurrences in 2 words)", {0, 7}, 3)}},
  };
  for (const DensityCase& c : cases) {
    // Names the case in each failure below, those of walk()'s own checks included.
    SCOPED_TRACE(c.name);
    const Walked walked = walk(rule_from(c.rule), c.text, c.markdown, c.threshold);
    EXPECT_EQ(walked.findings, c.expected);
    EXPECT_TRUE(walked.warnings.empty());
  }
}

// The one finding of a document points at its first match that the rule's
// scope keeps; the matches before it still count.
TEST(DensityEngine, SpanIsTheFirstMatchInScope) {
  // The first match is {34, 41}, inside the citation sentence; the one in the sentence after it is
  // {54, 61}.
  const std::string citation_first = "See Smith v. Jones, 123 F.3d 456 (perhaps). The claim perhaps fails.";
  // With the pattern perhaps\W+\w+ the first match is "perhaps. Then", bytes 4 to 17, which runs
  // over a sentence end; the second is "perhaps so", {18, 28}.
  const std::string crossing_first = "Say perhaps. Then perhaps so.";
  // Both matches count under either scope, so message and weight stay the same and only the span
  // moves. In the last case the only match is in a citation: there is no span to point at, and no
  // finding comes although the rate is far above 8.
  const std::vector<DensityCase> cases = {
      {.name = "prose: a match in a citation sentence is passed over",
       .rule = density_rule("perhaps", "prose"),
       .text = citation_first,
       .expected = {found("Hedging. (2 occurrences in 13 words)", {54, 61}, 2)}},
      {.name = "text: a citation sentence is in scope",
       .rule = density_rule("perhaps", "text"),
       .text = citation_first,
       .expected = {found("Hedging. (2 occurrences in 13 words)", {34, 41}, 2)}},
      {.name = "prose: a match across a sentence end is passed over",
       .rule = density_rule(R"(perhaps\W+\w+)", "prose"),
       .text = crossing_first,
       .expected = {found("Hedging. (2 occurrences in 5 words)", {18, 28}, 2)}},
      {.name = "prose: no match in scope, no finding",
       .rule = density_rule("perhaps", "prose"),
       .text = "See Smith v. Jones, 123 F.3d 456 (perhaps)."},
  };
  for (const DensityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(rule_from(c.rule), c.text, c.markdown, c.threshold).findings, c.expected);
  }
}

// Dispatch drops a finding whose span lies outside the scope; the in-scope span
// keeps a prose rule's finding alive when its first match is a citation.
TEST(DensityEngine, ProseFindingSurvivesDispatchWhenTheFirstMatchIsACitation) {
  const RuleRegistry registry = rules_from({density_rule("perhaps", "prose")});
  const std::string text = "See Smith v. Jones, 123 F.3d 456 (perhaps). The claim perhaps fails.";
  const TextModel model = segment_text(text, false);
  const LintOptions options;
  // The filter behind this call would drop the citation's span {34, 41}, and with it the only
  // finding of the document.
  const std::vector<Finding> findings =
      run_engines(text, model, build_engines(registry, options), options, registry);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].rule_id, "t/dense");
  EXPECT_EQ(findings[0].tier, Tier::Statistical);
  EXPECT_EQ(findings[0].span, (Span{54, 61}));
  EXPECT_EQ(findings[0].message, "Hedging. (2 occurrences in 13 words)");
  // 13 words allow 8 * 13 / 1000 = 0.104 matches; 2 - 0.104 is reported as 2.
  EXPECT_EQ(findings[0].weight, 2U);
}

// Three matches in 500 words are 6 per 1000: below the rule's own 8 and above the override of 2,
// so the same text is silent first and reported afterwards.
TEST(DensityEngine, ThresholdOverrideFromTheOptionsReachesTheEngine) {
  const RuleRegistry registry = rules_from({density_rule(R"(\bperhaps\b)")});
  const std::string text = prose(500, 3);
  const TextModel model = segment_text(text, false);
  LintOptions options;
  EXPECT_TRUE(run_engines(text, model, build_engines(registry, options), options, registry).empty());
  // The key is the bare name; the rule's full id is t/dense.
  options.thresholds = std::map<std::string, double>{{"dense", 2}};
  const std::vector<Finding> findings =
      run_engines(text, model, build_engines(registry, options), options, registry);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message, "Hedging. (3 occurrences in 500 words)");
  // The override allows 2 * 500 / 1000 = 1 match, and 3 - 1 = 2.
  EXPECT_EQ(findings[0].weight, 2U);
}

// Converting a double that is NaN or outside the target's range to an integer is undefined in C++,
// so the bounds 1 and 4294967295 have to be applied while the value is still a double.
TEST(DensityEngine, WeightIsClampedBeforeConversion) {
  EXPECT_EQ(density_weight(10, 8, 500), 6U);
  EXPECT_EQ(density_weight(3, 0, 500), 3U);
  EXPECT_EQ(density_weight(1, 1e300, 500), 1U);  // far below zero is held at 1
  EXPECT_EQ(density_weight(1, -1e300, 500), 4294967295U);
  // 1e300 times about 1.8e19 words is more than a double can hold, so the allowance runs to minus
  // infinity; the weight still has to stop at the upper bound.
  EXPECT_EQ(density_weight(1, -1e300, 18446744073709551615U), 4294967295U);
  // Ordered comparisons with NaN are false, so an ordinary clamp would let it through; it has to
  // end up at 1.
  EXPECT_EQ(density_weight(1, std::nan(""), 500), 1U);
}

TEST(DensityEngine, PatternAtTheMatchLimitWarnsAndKeepsWhatItCounted) {
  const RuleEntry entry = rule_from(density_rule("(a+)+$"));
  // The nested quantifiers can split the run of 40 letters in exponentially many ways, and the "!"
  // after it makes $ fail for each, which drives a backtracking matcher to its limit.
  const std::string text = "b " + std::string(40, 'a') + "!";
  const Walked walked = walk(entry, text, false, std::nullopt);
  // Nothing had matched before the stop, so the count is 0 and only the warning is left.
  EXPECT_TRUE(walked.findings.empty());
  EXPECT_EQ(walked.warnings, (std::vector<std::string>{
                                 "t/dense: patterns[0] hit the regex match limit; it was stopped for the rest of "
                                 "the document"}));
}

struct BuildErrorCase {
  const char* name;
  RuleDef def;
  RuleLoadError expected;
};

TEST(DensityEngine, BuildErrorsInOrder) {
  // A complete definition; the variants below copy it and break what they test.
  const RuleDef base{.id = "d", .engine = "density", .patterns = {PatternDef{.pattern = "a"}}, .threshold = 8};
  RuleDef no_threshold = base;
  no_threshold.threshold.reset();
  no_threshold.patterns.clear();  // the threshold is checked first
  RuleDef two = base;
  two.patterns.push_back(PatternDef{.pattern = "b"});
  RuleDef none = base;
  none.patterns.clear();
  RuleDef bad_regex = base;
  bad_regex.patterns[0].pattern = "(";
  // Taken from the regex wrapper at run time, so the test does not depend on the wording of the
  // library's message.
  const std::string regex_error = Regex::compile("(").error().message;
  const std::vector<BuildErrorCase> cases = {
      {"no threshold", no_threshold, RuleLoadError::missing_field("d.md", "threshold")},
      {"two patterns", two,
       RuleLoadError::invalid("d.md", "patterns", "a density rule needs exactly one pattern — found 2")},
      {"no pattern", none,
       RuleLoadError::invalid("d.md", "patterns", "a density rule needs exactly one pattern — found 0")},
      {"a pattern that does not compile", bad_regex,
       RuleLoadError::invalid_regex("d.md", "patterns[0]", "(", regex_error)},
  };
  for (const BuildErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule carries nothing but an id; the path in the expected errors is the third argument.
    auto built = build_density_engine(Rule{.id = "t/d"}, c.def, "d.md");
    // Stops the test here if the build succeeds, as there would be no error to read.
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::core
