/*
 * Drives the phrase engine with small rule texts and compares the outcome with hand-computed
 * tables. A rule text becomes a RuleEntry, check builds an engine from it and feeds it blocks one
 * by one, and the findings and warnings that gather in one shared context are returned for
 * comparison. Two further tests leave that path: one calls match_case directly, the other hands
 * faulty definitions to build_phrase_engine and compares the load errors. Spans are half-open byte
 * offsets into the whole text, so a character outside ASCII covers two or more.
 */
#include "core/engines/phrase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rule_from;

Fix replace(Span span, std::string text) {
  return Fix{.edits = {FixEdit{.range = span, .replacement = std::move(text)}}};
}

// An argument left out stays nullopt, which is how a row states that no fix or no suggestion is
// expected.
EngineFinding found(std::string message, Span span, std::optional<Fix> fix = std::nullopt,
                    std::optional<std::string> suggestion = std::nullopt) {
  return EngineFinding{.message = std::move(message), .suggestion = std::move(suggestion), .fix = std::move(fix),
                       .span = span};
}

struct Checked {
  std::vector<EngineFinding> findings;
  std::vector<std::string> warnings;
};

// Runs the rule's phrase engine over the given blocks, or over the whole text
// as one block when none are given.
Checked check(const RuleEntry& entry, std::string_view text, std::vector<Span> blocks = {}) {
  auto engine = build_phrase_engine(entry.rule, entry.def, entry.rule.source_path);
  EXPECT_TRUE(engine) << (engine ? "" : display_load_error(engine.error()));
  // An empty list stands for one block over everything, so a case cannot ask for a run over no
  // blocks at all.
  if (blocks.empty()) blocks.push_back(Span{0, text.size()});
  // The context holds the full text while a call gets only a block's offsets. That lets an
  // allow_context window look past the block, and findings from several blocks gather in call
  // order.
  EngineContext context{.text = text};
  for (Span span : blocks) {
    (*engine)->check_paragraph(
        Block{.start = static_cast<std::uint32_t>(span.start), .end = static_cast<std::uint32_t>(span.end)},
        context);
  }
  return Checked{std::move(context.findings), std::move(context.warnings)};
}

struct PhraseCase {
  const char* name;
  std::string rule;
  std::string text;
  std::vector<Span> blocks;
  std::vector<EngineFinding> expected;
};

TEST(PhraseEngine, FindingsSpansMessagesAndFixes) {
  // This rule sets no message, so its findings are expected to carry the description instead.
  const std::string because = R"(id: because
engine: phrase
description: Wordy causal phrase.
patterns:
  - pattern: "(?i)due to the fact that"
    fix: because
)";
  // The window counts bytes on each side of the match. In "pages 10–12" the dash is [8, 11), so a
  // window of 1 gives [7, 12), which reads "0–1", and the digit pattern excuses it. Around the
  // dash in "A–B" the same cut holds letters, so that one is reported.
  const std::string en_dash = R"(id: en
engine: phrase
message: En dash.
patterns: ["–"]
allow_context: {pattern: '\d–\d', window: 1}
)";
  // Several rows turn on exact offsets. "Whereas three" begins at 27, inside the second block, so
  // '^' does not match there, while the one at 14 opens its block. In "café–bar" the dash is [5,
  // 8); a window of 1 would start at byte 4, the second byte of "é", so it is widened to 3. For
  // "cab d" a window of 0 cuts out "ab", and '^ab$' matches because the anchors apply to the piece
  // cut out, not to the document.
  const std::vector<PhraseCase> cases = {
      {.name = "a literal fix follows the letter case of the match",
       .rule = because,
       .text = "due to the fact that; Due to the fact that; DUE TO THE FACT THAT; Due To The Fact That",
       .expected = {found("Wordy causal phrase.", {0, 20}, replace({0, 20}, "because")),
                    found("Wordy causal phrase.", {22, 42}, replace({22, 42}, "Because")),
                    found("Wordy causal phrase.", {44, 64}, replace({44, 64}, "BECAUSE")),
                    found("Wordy causal phrase.", {66, 86}, replace({66, 86}, "Because"))}},
      {.name = "empty matches are skipped",
       .rule = "id: x\nengine: phrase\nmessage: m\npatterns: ['x*']\n",
       .text = "axxbx",
       .expected = {found("m", {1, 3}), found("m", {4, 5})}},
      {.name = "the pattern's message and suggestion, else the rule's message and no suggestion",
       .rule = R"(id: m
engine: phrase
description: Described.
message: Rule message.
patterns:
  - {pattern: alpha, message: Alpha message., suggestion: Say a.}
  - beta
)",
       .text = "alpha beta",
       .expected = {found("Alpha message.", {0, 5}, std::nullopt, "Say a."), found("Rule message.", {6, 10})}},
      {.name = "patterns report in list order and may cover the same words",
       .rule = "id: d\nengine: phrase\nmessage: m\npatterns: ['big deal', '(?i)deal']\n",
       .text = "a big deal. Deal.",
       .expected = {found("m", {2, 10}), found("m", {6, 10}), found("m", {12, 16})}},
      {.name = "matching is case-sensitive unless the pattern says otherwise",
       .rule = "id: h\nengine: phrase\nmessage: m\npatterns: [hereby]\n",
       .text = "Hereby hereby",
       .expected = {found("m", {7, 13})}},
      {.name = "an empty fix deletes the match",
       .rule = "id: v\nengine: phrase\nmessage: m\npatterns: [{pattern: ' very', fix: ''}]\n",
       .text = "a very big",
       .expected = {found("m", {1, 6}, replace({1, 6}, ""))}},
      {.name = "a template with references is used as expanded",
       .rule = R"(id: t
engine: phrase
message: m
patterns:
  - {pattern: '(\d+)-(\d+)', fixTemplate: '$2-$1'}
  - {pattern: '(?i)hello (\w+)', fixTemplate: 'hi $1'}
)",
       .text = "10-12 Hello world",
       .expected = {found("m", {0, 5}, replace({0, 5}, "12-10")), found("m", {6, 17}, replace({6, 17}, "hi world"))}},
      {.name = "a group that took no part expands to nothing",
       .rule = "id: g\nengine: phrase\nmessage: m\npatterns: [{pattern: 'a(b)?c', fixTemplate: '${1}'}]\n",
       .text = "ac abc",
       .expected = {found("m", {0, 2}, replace({0, 2}, "")), found("m", {3, 6}, replace({3, 6}, "b"))}},
      {.name = "a template without references is case-adapted like a literal",
       .rule = "id: p\nengine: phrase\nmessage: m\npatterns: [{pattern: '(?i)price', fixTemplate: 'cost $$'}]\n",
       .text = "Price",
       .expected = {found("m", {0, 5}, replace({0, 5}, "Cost $"))}},
      {.name = "blocks are searched as texts of their own, reported in document offsets",
       .rule = "id: w\nengine: phrase\nmessage: m\npatterns: ['^Whereas\\b']\n",
       .text = "Whereas one.\n\nWhereas two. Whereas three.",
       .blocks = {{0, 12}, {14, 41}},
       .expected = {found("m", {0, 7}), found("m", {14, 21})}},
      {.name = "allow_context excuses a dash between digits only",
       .rule = en_dash,
       .text = "pages 10–12, A–B, –5",
       .expected = {found("En dash.", {16, 19}), found("En dash.", {22, 25})}},
      {.name = "the allow window reaches into the next block",
       .rule = "id: n\nengine: phrase\nmessage: m\npatterns: [TBD]\nallow_context: {pattern: draft, window: 20}\n",
       .text = "Note TBD.\n\ndraft copy",
       .blocks = {{0, 9}, {11, 21}},
       .expected = {}},
      {.name = "outside the window the context does not excuse",
       .rule = "id: n\nengine: phrase\nmessage: m\npatterns: [TBD]\nallow_context: {pattern: draft, window: 1}\n",
       .text = "Note TBD.\n\ndraft copy",
       .blocks = {{0, 9}, {11, 21}},
       .expected = {found("m", {5, 8})}},
      {.name = "a window edge inside a character takes the whole character",
       .rule = "id: c\nengine: phrase\nmessage: m\npatterns: ['–']\nallow_context: {pattern: 'é–', window: 1}\n",
       .text = "café–bar",
       .expected = {}},
      {.name = "a window past the ends of the text is cut there",
       .rule = "id: e\nengine: phrase\nmessage: m\npatterns: [x]\nallow_context: {pattern: '^x$', window: 100}\n",
       .text = "x",
       .expected = {}},
      {.name = "a window of 0 searches the matched text alone",
       .rule = "id: z\nengine: phrase\nmessage: m\npatterns: [ab]\nallow_context: {pattern: '^ab$', window: 0}\n",
       .text = "cab d",
       .expected = {}},
  };
  for (const PhraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked result = check(rule_from(c.rule), c.text, c.blocks);
    // The whole list is compared, so order counts and an extra finding fails too.
    EXPECT_EQ(result.findings, c.expected);
    // A pattern stopped at the match limit could pass for one that found nothing; its warning
    // would give it away.
    EXPECT_TRUE(result.warnings.empty());
  }
}

TEST(PhraseEngine, APatternAtTheMatchLimitStopsForTheBlockWithAWarning) {
  // The nested repeat can split a run of a's in exponentially many ways, and '$' makes each of
  // them fail when something follows the run. The cheap second pattern shows whether the rest of
  // the rule goes on.
  const RuleEntry entry = rule_from("id: slow\nengine: phrase\nmessage: m\npatterns: ['(a+)+$', b]\n");
  // The a's fill bytes 0 to 39, "!" is 40 and the space 41, which puts the "b" at [42, 43).
  const std::string text = std::string(40, 'a') + "! b";
  const Checked result = check(entry, text);
  // The other pattern still runs.
  EXPECT_EQ(result.findings, (std::vector{found("m", {42, 43})}));
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{
                "t/slow: patterns[0] hit the regex match limit; it was stopped for the rest of the document"}));
}

// Three outcomes are possible: upper case throughout when the match has at least two letters and
// all are capitals, a capital first letter when only that much holds, and otherwise the
// replacement as it stands. Digits and punctuation are not counted, so "1A" has a single letter
// and "x" becomes "X" by the second way.
TEST(MatchCase, AdaptsTheReplacementToTheMatchedLetters) {
  struct Case {
    const char* matched;
    const char* replacement;
    const char* expected;
  };
  // Raising a letter may lengthen the text: the "ß" of "ßx" turns into two letters, giving "SSx"
  // although just the first character was raised.
  const std::vector<Case> cases = {
      {"due to", "because", "because"},
      {"Due To", "because", "Because"},
      {"DUE TO", "because", "BECAUSE"},
      {"U.S.", "united states", "UNITED STATES"},  // two letters are enough for all caps
      {"I", "me", "Me"},                           // one letter only capitalises
      {"–", "-", "-"},                              // no letters: unchanged
      {"1A", "x", "X"},                             // the first alphabetic character counts
      {"AB", "straße", "STRASSE"},                  // full upper-case mapping
      {"Ab", "ßx", "SSx"},
      {"Éa", "élan", "Élan"},
      {"ab", "MiXeD", "MiXeD"},  // letters are never lowered
      {"Ab", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matched);
    EXPECT_EQ(match_case(c.matched, c.replacement), c.expected);
  }
}

// The definitions are filled in directly rather than read from a rule text, so the errors come
// from the engine builder itself. Each row is wrong in one place, and the field path has to point
// there.
TEST(PhraseEngine, BuildErrorsNameTheFieldAtFault) {
  struct Case {
    const char* name;
    RuleDef def;
    RuleLoadError expected;
  };
  const auto pattern = [](std::string text) { return PatternDef{.pattern = std::move(text)}; };
  // Field paths count from zero: with "ok" before "(" the bad pattern is patterns[1]. A missing
  // group is refused when the engine is built, before there is a match to expand.
  const std::vector<Case> cases = {
      {.name = "a pattern that does not compile",
       .def = {.id = "x", .engine = "phrase", .patterns = {pattern("ok"), pattern("(")}},
       .expected = RuleLoadError::invalid_regex("x.md", "patterns[1]", "(", "")},
      {.name = "both fix and fixTemplate",
       .def = {.id = "x",
               .engine = "phrase",
               .patterns = {PatternDef{.pattern = "a", .fix = "b", .fix_template = "c", .detailed = true}}},
       .expected = RuleLoadError::invalid(
           "x.md", "patterns[0].fixTemplate",
           "a pattern may set `fix` (literal) or `fixTemplate` (capture-group interpolation), not both")},
      {.name = "a template that names a missing group",
       .def = {.id = "x",
               .engine = "phrase",
               .patterns = {PatternDef{.pattern = "(a)", .fix_template = "$2", .detailed = true}}},
       .expected = RuleLoadError::invalid(
           "x.md", "patterns[0].fixTemplate",
           "fix references capture group $2, but the pattern only defines groups 0..1 (0 is the whole match)")},
      {.name = "an allow-context pattern that does not compile",
       .def = {.id = "x",
               .engine = "phrase",
               .patterns = {pattern("a")},
               .allow_context = AllowContextDef{.pattern = "[", .window = 1}},
       .expected = RuleLoadError::invalid_regex("x.md", "allow_context.pattern", "[", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_phrase_engine(Rule{.id = "t/x"}, c.def, "x.md");
    // Ends the test if the build succeeded, since error() is read next.
    ASSERT_FALSE(built);
    RuleLoadError error = built.error();
    // The regex engine's own wording is not ours to pin.
    if (error.kind == RuleLoadErrorKind::InvalidRegex) {
      // Tested before the text is cleared, so that an error without an explanation still fails;
      // the expected rows leave that text empty.
      EXPECT_FALSE(error.error.empty());
      error.error.clear();
    }
    EXPECT_EQ(error, c.expected);
  }
}

}  // namespace
}  // namespace quorvel::core
