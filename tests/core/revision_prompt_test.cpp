/*
 * Compares the output of build_revise_prompt with expected text, either whole or by fragment. A
 * registry and a list of findings go in with a target, which is the document's text or a path.
 * Findings are grouped under the rule they name, and the description, rationale and examples come
 * from the registry entry with that full id. The two main tests share the constraint and section
 * texts, so both target forms must agree on them.
 */
#include "core/revision_prompt.h"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

// Fills just the rule half of an entry; def keeps its default value.
RuleEntry entry(std::string id, std::string description, std::optional<std::string> rationale,
                std::vector<RuleExample> examples) {
  RuleEntry e;
  e.rule.id = std::move(id);
  e.rule.description = std::move(description);
  e.rule.rationale = std::move(rationale);
  e.rule.examples = std::move(examples);
  return e;
}

// Without a suggestion, the finding's line in the prompt ends after the excerpt, with no
// parenthesised tail.
Finding finding(std::string rule, std::uint64_t line, std::string excerpt,
                std::optional<std::string> suggestion = std::nullopt) {
  return Finding{.rule_id = std::move(rule), .line = line, .excerpt = std::move(excerpt),
                 .suggestion = std::move(suggestion)};
}

RuleRegistry fixture_registry() {
  RuleRegistry registry;
  registry.entries.push_back(entry("core/a", "Avoid A.", "A reads as filler.",
                                   {{"very good", "good"}, {"very bad", "bad"}}));
  registry.entries.push_back(entry("core/b", "Avoid B.", std::nullopt, {}));
  // The entries were appended directly, not through add_package, so the index has to be built
  // after the last one.
  index_rules(registry);
  return registry;
}

// The leading line feed makes the blank line after the introduction, and the last item ends its
// line so that each form can append a constraint of its own.
constexpr const char* kConstraints =
    "\nHard constraints:\n"
    "- Preserve the document's meaning and legal precision exactly.\n"
    "- Change only the text a finding covers. Leave every other character byte-for-byte "
    "identical, including whitespace, capitalization, and punctuation.\n"
    "- Do not introduce new stylistic problems while fixing the listed ones.\n";

constexpr const char* kSections =
    "\nEach section names a violated rule, explains it, gives before/after examples, then lists "
    "the findings to fix.\n"
    "\n## core/a\n"
    "Avoid A.\n"
    "A reads as filler.\n"
    "Before: very good\nAfter: good\n"
    "Before: very bad\nAfter: bad\n"
    "Findings:\n"
    "- line 1: \"It is very good.\" (suggestion: drop \"very\")\n"
    "- line 3: \"Very bad.\"\n"
    "\n## core/b\n"
    "Avoid B.\n"
    "Findings:\n"
    "- line 2: \"B here.\"\n"
    "\n## other/gone\n"
    "Findings:\n"
    "- line 4: \"x\"\n";

std::vector<Finding> fixture_findings() {
  return {finding("core/a", 1, "It is very good.", "drop \"very\""), finding("core/b", 2, "B here."),
          finding("core/a", 3, "Very bad."), finding("other/gone", 4, "x")};
}

TEST(RevisePrompt, InlineFormGroupsByRuleInFirstAppearanceOrder) {
  const auto prompt = build_revise_prompt(ReviseTarget::inline_text("Doc text."),
                                          fixture_findings(), fixture_registry());
  ASSERT_TRUE(prompt);
  // The first literal is wrapped in std::string because two character pointers cannot be added.
  const std::string expected =
      std::string(
          "Revise the document that follows. It was flagged by quorvel, a linter for legal and "
          "general prose. Apply the fixes described below and return the corrected document.\n") +
      kConstraints +
      "- Return only the revised document text. Do not add commentary, explanations, or code "
      "fences.\n" +
      kSections +
      "\n---\nDocument to revise:\n\nDoc text.\n---\n\n"
      "Return only the revised document text, with every listed finding fixed and nothing else "
      "changed.\n";
  EXPECT_EQ(*prompt, expected);
}

TEST(RevisePrompt, FileFormNamesThePathTwiceAndNeverTheText) {
  const auto prompt = build_revise_prompt(ReviseTarget::file("memo.md"), fixture_findings(),
                                          fixture_registry());
  ASSERT_TRUE(prompt);
  const std::string expected =
      std::string(
          "Revise the document at `memo.md`. It was flagged by quorvel, a linter for legal and "
          "general prose. Read the file, apply the fixes described below, and write the corrected "
          "document back to the same path.\n") +
      kConstraints +
      "- Line numbers in the findings refer to the file as it exists now, before any edits.\n" +
      kSections +
      "\nEdit `memo.md` in place, fixing every listed finding and changing nothing else.\n";
  EXPECT_EQ(*prompt, expected);
}

TEST(RevisePrompt, SectionOnlyForARuleWithExactlyTheFindingsId) {
  RuleRegistry registry = fixture_registry();
  // An empty description still prints its line, which gives the blank line before Findings in the
  // expected text; the unknown id b prints none.
  registry.entries.push_back(entry("core/quiet", "", std::nullopt, {}));
  index_rules(registry);
  // "b" is the bare name of core/b, but a section looks rules up by full id.
  const auto prompt = build_revise_prompt(
      ReviseTarget::file("m.txt"), {finding("core/quiet", 1, "q"), finding("b", 2, "y")}, registry);
  ASSERT_TRUE(prompt);
  EXPECT_NE(prompt->find("\n## core/quiet\n\nFindings:\n- line 1: \"q\"\n"
                         "\n## b\nFindings:\n- line 2: \"y\"\n\nEdit `m.txt`"),
            std::string::npos)
      << *prompt;
}

TEST(RevisePrompt, NoFindingsNoPromptAndTrailingLineFeedKept) {
  EXPECT_FALSE(build_revise_prompt(ReviseTarget::inline_text("x"), {}, fixture_registry()));
  const auto prompt = build_revise_prompt(ReviseTarget::inline_text("Ends.\n"),
                                          {finding("core/b", 1, "Ends.")}, fixture_registry());
  ASSERT_TRUE(prompt);
  // A text that already ends in a line feed gets no second one before the closing dashes, whereas
  // "Doc text." in the inline test gets one added.
  EXPECT_NE(prompt->find("\n\nEnds.\n---\n\n"), std::string::npos);
  const auto empty = build_revise_prompt(ReviseTarget::inline_text(""),
                                         {finding("core/b", 1, "")}, fixture_registry());
  ASSERT_TRUE(empty);
  // An empty text gets a line feed too, so three stand between the colon and the dashes.
  EXPECT_NE(empty->find("- line 1: \"\"\n\n---\nDocument to revise:\n\n\n---\n\n"),
            std::string::npos)
      << *empty;
}

}  // namespace
}  // namespace quorvel::core
