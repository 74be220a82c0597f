/*
 * Lints short texts with lint_text and checks what comes back: findings with their spans and
 * positions, word and sentence counts, score and warnings. Most tests build a small registry from
 * inline YAML, whose rules get the prefix "t/", and reduce the findings to Placed records for
 * comparison. The last one reuses a single registry of the builtin package for several lints and
 * then builds engines from it directly, to show that neither counts nor severity overrides carry
 * over.
 */
#include "core/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/engines/inferential.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rules_from;

// The part of a Finding that says which rule matched and where. Severity and the rest are left
// out, so tests of placement do not depend on them.
struct Placed {
  std::string rule_id;
  // Half-open offsets into the text: in "It shall", the word "shall" is {3, 8}.
  Span span;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  bool operator==(const Placed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Placed; a mismatch then prints as t/z [3,8) 1:4.
void PrintTo(const Placed& p, std::ostream* out) {
  *out << p.rule_id << " [" << p.span.start << "," << p.span.end << ") " << p.line << ":" << p.column;
}

// Keeps the order of the findings, which the ordering test relies on.
std::vector<Placed> placed(const LintResult& result) {
  std::vector<Placed> out;
  for (const Finding& f : result.findings) out.push_back(Placed{f.rule_id.str(), f.span, f.line, f.column});
  return out;
}

TEST(LintText, OrdersFindingsByPositionAndEqualSpansByRuleOrder) {
  // Registry order: z before a, so at equal spans z comes first.
  const RuleRegistry registry = rules_from({
      "id: z\nengine: phrase\npatterns: [shall]\n",
      "id: a\nengine: phrase\npatterns: ['shall', 'shall be']\n",
      "id: o\nengine: leading\npatterns: [indeed]\n",
  });
  // The second line starts at offset 16, so the last "shall" at offset 26 is in column 26 - 16 + 1
  // = 11.
  const LintResult result = lint_text("It shall be so.\nIndeed it shall.", {}, registry);
  // Start decides first, then end, then registry order: {3, 8} comes before {3, 11}, and z
  // precedes a where both have {3, 8}.
  EXPECT_EQ(placed(result), (std::vector<Placed>{
                                {"t/z", {3, 8}, 1, 4},
                                {"t/a", {3, 8}, 1, 4},
                                {"t/a", {3, 11}, 1, 4},
                                {"t/o", {16, 22}, 2, 1},
                                {"t/z", {26, 31}, 2, 11},
                                {"t/a", {26, 31}, 2, 11},
                            }));
  EXPECT_EQ(result.words, 7U);
  EXPECT_EQ(result.sentences, 2U);
  EXPECT_FALSE(result.judge);
}

// The no-break space counts as white space, and words without a final stop still make one
// sentence. The last text contains "shall" in a fenced and an indented block, yet yields neither
// findings nor words, because Markdown mode leaves code out.
TEST(LintText, TextsWithoutAnythingToFlagGiveACleanResult) {
  const RuleRegistry registry = rules_from({"id: s\nengine: phrase\npatterns: [shall]\n"});
  struct Case {
    const char* name;
    std::string text;
    bool markdown;
    std::uint64_t words;
    std::uint64_t sentences;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, 0, 0},
      {"white space only", " \n\t\u00a0\n\n ", false, 0, 0},
      {"no sentence end", "words and more words", false, 4, 1},
      {"code blocks only", "```\nyou shall\n```\n\n    it shall\n", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LintResult result = lint_text(c.text, LintOptions{.markdown = c.markdown}, registry);
    // Compares the whole result, so unexpected warnings or a judge part would fail a row too.
    EXPECT_EQ(result, (LintResult{.words = c.words, .sentences = c.sentences, .score = 100}));
  }
}

TEST(LintText, MarkdownModeOnlyWhenAskedFor) {
  const RuleRegistry registry =
      rules_from({"id: p\nengine: phrase\nscope: prose\npatterns: ['(?i)notice']\n"});
  // The second "notice" is {15, 21} in both modes: spans refer to the source text, Markdown
  // markers included.
  const std::string text = "# Notice\n\nGive notice.";
  const LintResult absent = lint_text(text, {}, registry);
  EXPECT_EQ(lint_text(text, LintOptions{.markdown = false}, registry), absent);
  EXPECT_EQ(placed(absent), (std::vector<Placed>{{"t/p", {2, 8}, 1, 3}, {"t/p", {15, 21}, 3, 6}}));
  // As Markdown the first line is a heading, which prose rules do not see.
  EXPECT_EQ(placed(lint_text(text, LintOptions{.markdown = true}, registry)),
            (std::vector<Placed>{{"t/p", {15, 21}, 3, 6}}));
}

TEST(LintText, ReturnsWarningsForTheCommandLineToPrint) {
  const RuleRegistry registry = rules_from({"id: no-hedging\nengine: phrase\npatterns: [perhaps]\n"});
  const LintResult result =
      lint_text("perhaps", LintOptions{.enable = std::vector<std::string>{"no-hedgin"}}, registry);
  // The text does contain "perhaps", but the enable list names no existing rule, so nothing runs;
  // the misspelling costs a warning and not an error.
  EXPECT_TRUE(result.findings.empty());
  EXPECT_EQ(result.warnings, (Warnings{{WarningKind::Warning, "no rule named no-hedgin; ignored"}}));
}

// The engines a package built are shared by every lint of its registry; what
// one lint counts (density matches, opener runs) must not reach the next, and
// each lint's severity overrides apply to its own engines only.
TEST(LintText, RepeatedLintsWithOneRegistryStayIndependent) {
  const RuleRegistry registry = load_builtin_package();
  // The engines must already be built in the registry, or the lints below would share nothing and
  // prove nothing.
  for (const RuleEntry& entry : registry.entries) EXPECT_NE(entry.built.engine, nullptr) << entry.rule.id;
  std::string text;
  // Three sentences per paragraph, all opening with "Perhaps", give counting rules plenty to carry
  // over if they kept state.
  for (int i = 0; i < 12; ++i) text += "Perhaps the fee is arguably due. Perhaps it is not. Perhaps it may be late.\n\n";
  const LintOptions options{.markdown = true};
  const LintResult first = lint_text(text, options, registry);
  // Guards against comparing two empty results.
  ASSERT_FALSE(first.findings.empty());
  EXPECT_EQ(lint_text(text, options, registry), first);
  // A freshly loaded package serves as the reference, since its engines have not seen any text
  // yet.
  EXPECT_EQ(lint_text(text + text, options, registry).findings.size(),
            lint_text(text + text, options, load_builtin_package()).findings.size());

  LintOptions louder = options;
  // Overrides use bare rule names here, while findings carry the full id, such as core/no-hedging.
  louder.severity = std::map<std::string, Severity>{{"no-hedging", Severity::Error}, {"empty-hedge", Severity::Suggestion}};
  const LintResult loud = lint_text(text, louder, registry);
  // Takes the first finding of the rule; nullopt means it found nothing, which also fails the
  // comparison with Error.
  const auto severity_of = [](const LintResult& result, std::string_view id) -> std::optional<Severity> {
    for (const Finding& finding : result.findings) {
      if (finding.rule_id == id) return finding.severity;
    }
    return std::nullopt;
  };
  EXPECT_EQ(severity_of(loud, "core/no-hedging"), Severity::Error);
  EXPECT_EQ(lint_text(text, options, registry), first) << "an override stays with its own lint";

  // The override for empty-hedge is read from the judge spec of its engine, built from the same
  // registry that the lints above have used.
  const std::vector<RuleJudgeSpec> specs = collect_judge_specs(build_engines(registry, louder));
  const auto spec = std::find_if(specs.begin(), specs.end(),
                                 [](const RuleJudgeSpec& s) { return s.spec.rule_id == "core/empty-hedge"; });
  ASSERT_NE(spec, specs.end());
  EXPECT_EQ(spec->spec.severity, Severity::Suggestion);
}

}  // namespace
}  // namespace quorvel::core
