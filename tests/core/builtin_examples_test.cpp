// The built-in rules' own examples, each linted alone through its rule's
// engine and dispatch, as plain text with no overrides: a good example must
// stay clean and a bad one must be flagged, unless the row says otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/dispatch.h"
#include "core/segment.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

struct ExampleRow {
  const char* name;
  // Whether the bad examples are flagged; the good ones never are.
  bool bad_flagged = true;
};

// Every local rule of the package, in its order.
const std::vector<ExampleRow> kRows = {
    {.name = "no-achievement-language"},
    {.name = "no-ai-cliches"},
    {.name = "no-dead-metaphors"},
    {.name = "no-doublets"},
    {.name = "no-em-dash-overuse"},
    {.name = "no-empty-emphasis"},
    {.name = "no-en-dash"},
    {.name = "no-foreign-phrases"},
    {.name = "no-hedging"},
    {.name = "no-legalese"},
    {.name = "no-marketing-language"},
    {.name = "no-not-only"},
    {.name = "no-parenthetical-asides"},
    {.name = "no-passive-overuse"},
    {.name = "no-repetitive-openers"},
    {.name = "no-robotic-transitions"},
    {.name = "no-rule-of-three"},
    {.name = "no-semicolons"},
    {.name = "no-sycophantic-openers"},
    {.name = "no-throat-clearing"},
    {.name = "oxford-comma"},
    {.name = "prefer-concise-phrases"},
    {.name = "prefer-short-words"},
    {.name = "sentence-length"},
    // The bad example has fewer than the 50 words the triad rate needs.
    {.name = "triad-overuse", .bad_flagged = false},
    // The bad example has six sentences; the variance needs eight.
    {.name = "uniform-sentence-rhythm", .bad_flagged = false},
};

// The findings of the one rule `id` on `text`.
std::vector<Finding> lint_alone(const RuleRegistry& registry, const std::string& id, const std::string& text) {
  const LintOptions options{.enable = std::vector<std::string>{id}};
  LintWarnings warnings;
  const TextModel model = segment_text(text, false);
  std::vector<Finding> found =
      run_engines(text, model, build_engines(registry, options, &warnings), options, registry, &warnings);
  EXPECT_EQ(warnings, LintWarnings{});
  for (const Finding& finding : found) EXPECT_EQ(finding.rule_id, id);
  return found;
}

TEST(BuiltinExamples, GoodExamplesPassAndBadOnesAreFlagged) {
  const RuleRegistry registry = load_builtin_package();
  std::vector<std::string> local;
  for (const RuleEntry& entry : registry.entries) {
    if (entry.def.engine != "inferential") local.emplace_back(bare_name_of(entry.rule.id));
  }
  std::vector<std::string> rows;
  for (const ExampleRow& row : kRows) rows.emplace_back(row.name);
  ASSERT_EQ(rows, local);

  for (const ExampleRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string id = std::string("core/") + row.name;
    const RuleEntry* entry = find_entry(registry, id);
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(entry->rule.examples.empty());
    for (std::size_t i = 0; i < entry->rule.examples.size(); ++i) {
      const RuleExample& example = entry->rule.examples[i];
      SCOPED_TRACE("example " + std::to_string(i));
      EXPECT_EQ(lint_alone(registry, id, example.good), std::vector<Finding>{}) << example.good;
      EXPECT_EQ(!lint_alone(registry, id, example.bad).empty(), row.bad_flagged) << example.bad;
    }
  }
}

}  // namespace
}  // namespace quorvel::core
