/*
 * Checks the engine that flags set openers at the start of a sentence. Rules are written as YAML,
 * built into an engine, and run over sentences whose bounds the test supplies; the findings are
 * compared whole, in order. Matching is tied to the first character of the sentence that is not
 * white space, and several cases try patterns that could break that tie. Spans are byte offsets in
 * the full text, not in the sentence.
 */
#include "core/engines/leading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rule_from;

// Sets no other field, so comparing against it also checks that the rest, a fix among them, stay
// at their defaults.
EngineFinding found(std::string message, Span span, std::optional<std::string> suggestion = std::nullopt) {
  return EngineFinding{.message = std::move(message), .suggestion = std::move(suggestion), .span = span};
}

// Runs the rule's leading engine over the given sentences of `text`.
std::vector<EngineFinding> check(const RuleEntry& entry, std::string_view text, const std::vector<Span>& sentences) {
  auto engine = build_leading_engine(entry.rule, entry.def, entry.rule.source_path);
  EXPECT_TRUE(engine) << (engine ? "" : display_load_error(engine.error()));
  // One context serves all the sentences, so the findings pile up in sentence order.
  EngineContext context{.text = text};
  for (Span span : sentences) (*engine)->check_sentence(
      Sentence{.start = static_cast<std::uint32_t>(span.start), .end = static_cast<std::uint32_t>(span.end)}, context);
  EXPECT_TRUE(context.warnings.empty());
  return std::move(context.findings);
}

TEST(LeadingEngine, ReportsAnOpenerAtTheSentenceStartOnce) {
  const std::string question = R"(id: q
engine: leading
description: Sycophantic opener.
patterns:
  - {pattern: '(?:great|good) question', message: Skip the praise., suggestion: Answer directly., fix: Well}
  - question
)";
  struct Case {
    const char* name;
    std::string rule;
    std::string text;
    std::vector<Span> sentences;
    std::vector<EngineFinding> expected;
  };
  // The patterns are tried in list order, not by length: for \"Question time\" the shorter
  // \"question\" comes first and gives 0 to 8. In the second case the no-break space takes two
  // bytes, so the opener starts at 9. Were \"indeed|of course\" anchored without grouping, its
  // second half would match at 10. Were (?m) able to reach the anchor, \"notably\" would match
  // after the line break at 11.
  const std::vector<Case> cases = {
      {.name = "any letter case, the span over the opener only, no fix",
       .rule = question,
       .text = "Great question. GREAT QUESTION!",
       .sentences = {{0, 15}, {16, 31}},
       .expected = {found("Skip the praise.", {0, 14}, "Answer directly."),
                    found("Skip the praise.", {16, 30}, "Answer directly.")}},
      {.name = "white space before the opener is skipped",
       .rule = question,
       .text = "Fine. \u00a0 good question here",
       .sentences = {{5, 27}},
       .expected = {found("Skip the praise.", {9, 22}, "Answer directly.")}},
      {.name = "an opener later in the sentence is no opener",
       .rule = question,
       .text = "That is a good question.",
       .sentences = {{0, 24}},
       .expected = {}},
      {.name = "the first matching pattern wins; a plain pattern takes the description",
       .rule = "id: o\nengine: leading\ndescription: Opener.\npatterns: [question, 'question time']\n",
       .text = "Question time is over.",
       .sentences = {{0, 22}},
       .expected = {found("Opener.", {0, 8})}},
      {.name = "a pattern that matches only empty text lets the next one try",
       .rule = "id: e\nengine: leading\nmessage: m\npatterns: ['x*', so]\n",
       .text = "So it goes.",
       .sentences = {{0, 11}},
       .expected = {found("m", {0, 2})}},
      {.name = "a top-level alternative stays anchored",
       .rule = "id: a\nengine: leading\nmessage: m\npatterns: ['indeed|of course']\n",
       .text = "We agree, of course.",
       .sentences = {{0, 20}},
       .expected = {}},
      {.name = "an inline flag inside cannot lift the anchor",
       .rule = "id: f\nengine: leading\nmessage: m\npatterns: ['(?m)notably']\n",
       .text = "First line\nnotably second.",
       .sentences = {{0, 26}},
       .expected = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(rule_from(c.rule), c.text, c.sentences), c.expected);
  }
}

TEST(LeadingEngine, ACompileErrorShowsThePatternAsWritten) {
  // The first pattern is valid, so the error has to name the second by its index from 0,
  // patterns[1], and show it without anything the engine wraps around it.
  const RuleDef def{.id = "x", .engine = "leading", .patterns = {PatternDef{.pattern = "ok"}, PatternDef{.pattern = "(x"}}};
  auto built = build_leading_engine(Rule{.id = "t/x"}, def, "x.md");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, RuleLoadErrorKind::InvalidRegex);
  EXPECT_EQ(built.error().path, "x.md");
  EXPECT_EQ(built.error().field, "patterns[1]");
  EXPECT_EQ(built.error().pattern, "(x");
  // The wording comes from the regex library, so only its presence is checked.
  EXPECT_FALSE(built.error().error.empty());
}

}  // namespace
}  // namespace quorvel::core
