/*
 * Checks the summary of how many rules of each tier ran, first as computed data and then as
 * rendered text. rules_not_run takes a rule registry, the lint options, a lint result and an
 * optional reason for skipping the AI tier, and returns three rows in a fixed order: static,
 * statistical, AI. The tests flatten those rows into short strings, so that a table row can state
 * a full outcome on one line. The rendering tests feed hand-made rows to render_coverage, so they
 * don't depend on the built-in rules.
 */
#include "cli/coverage.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/package.h"

namespace quorvel::cli {
namespace {

using flow::AiSkipReason;

using Kind = AiSkipReason::Kind;
using Names = std::vector<std::string>;

// Compares with tests/cli/data/reports/<name>; QUORVEL_UPDATE_GOLDEN=1 rewrites
// the file instead (read the diff before committing it).
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(std::filesystem::path(QUORVEL_TEST_DATA) / "reports" / name, actual);
}

// "Static rules 14/15 [core/no-semicolons] (disabled)"
std::string describe_row(const TierCoverage& row) {
  // A row with nothing skipped and no reason ends after the counts, as in "AI rules 2/2"; the
  // brackets and parentheses appear only when there is something to put in them.
  std::string out = row.name + " " + std::to_string(row.ran) + "/" + std::to_string(row.total);
  if (!row.skipped.empty()) {
    out += " [";
    for (std::size_t i = 0; i < row.skipped.size(); ++i) out += (i ? " " : "") + row.skipped[i];
    out += "]";
  }
  if (row.reason) out += " (" + *row.reason + ")";
  return out;
}

// Relies on the fixed order of the rows, so a swapped tier shows up as a mismatch even if its
// counts are right.
std::string describe(const CoverageRows& rows) {
  return describe_row(rows[0]) + "; " + describe_row(rows[1]) + "; " + describe_row(rows[2]);
}

// The built-in package plus a package "mine" whose one rule shares the bare
// name no-hedging with a built-in rule.
core::RuleRegistry registry_with_mine() {
  core::RuleRegistry registry = core::load_builtin_package();
  auto mine = core::load_package_files(
      "mine", {{.path = "mine/no-hedging.md",
                .text = "id: no-hedging\nengine: phrase\ndescription: \"d\"\nmessage: \"m\"\n"
                        "patterns:\n  - pattern: 'x'\n"}});
  // ADD_FAILURE is used because the ASSERT macros return without a value and can't stand in a
  // function that returns one. After a failure the registry is still returned and the calling test
  // goes on, already marked as failed.
  if (!mine)
    ADD_FAILURE() << core::display_load_error(mine.error());
  else if (auto added = core::add_package(registry, std::move(*mine)); !added)
    ADD_FAILURE();
  return registry;
}

// The counts follow from three inputs. The enable and disable lists leave out single rules, a
// result without judge statistics means that no AI rule ran, and the skip reason supplies the
// words for that. When the whole AI tier was skipped, its reason stands for all of its rules,
// including one the configuration disables as well.
TEST(RulesNotRun, CountsWhatRanPerTier) {
  const core::RuleRegistry builtin = core::load_builtin_package();
  const core::RuleRegistry with_mine = registry_with_mine();
  core::LintResult judged;
  // Having judge statistics, even default ones, is what marks the AI tier as run. The result named
  // local leaves them unset.
  judged.judge = core::JudgeStats{};
  const core::LintResult local;
  // These totals are the numbers of built-in rules per tier, so adding or removing a built-in rule
  // means changing them here and in the rows that spell out their own counts. With the package
  // "mine" the static total is 16, while its namesake core/no-hedging is counted as statistical.
  const std::string all_local_ran = "Static rules 15/15; Statistical 11/11; ";
  struct Case {
    const char* name;
    // The registry and the results are held by reference, so the objects declared above must
    // outlive the table.
    const core::RuleRegistry& registry;
    core::LintOptions options;
    const core::LintResult& result;
    std::optional<AiSkipReason> reason;
    std::string expected;
  } cases[] = {
      {.name = "everything ran",
       .registry = builtin,
       .result = judged,
       .expected = all_local_ran + "AI rules 2/2"},
      {.name = "--no-ai",
       .registry = builtin,
       .result = local,
       .reason = AiSkipReason{.kind = Kind::Disabled},
       .expected =
           all_local_ran + "AI rules 0/2 [core/empty-hedge core/padded-elaboration] (disabled)"},
      {.name = "a missing key names the key",
       .registry = builtin,
       .result = local,
       .reason = AiSkipReason{.kind = Kind::MissingCredential, .key = "ANTHROPIC_API_KEY"},
       .expected =
           all_local_ran +
           "AI rules 0/2 [core/empty-hedge core/padded-elaboration] (no ANTHROPIC_API_KEY)"},
      {.name = "the skip reason covers a rule the configuration disables too",
       .registry = builtin,
       .options = {.disable = Names{"empty-hedge"}},
       .result = local,
       .reason = AiSkipReason{.kind = Kind::NoCredentials},
       .expected = all_local_ran +
                   "AI rules 0/2 [core/empty-hedge core/padded-elaboration] (no credentials)"},
      {.name = "disable by bare name and by full id",
       .registry = builtin,
       .options = {.disable = Names{"no-semicolons", "core/sentence-length", "nothing-here"}},
       .result = judged,
       .expected = "Static rules 14/15 [core/no-semicolons] (disabled); "
                   "Statistical 10/11 [core/sentence-length] (disabled); AI rules 2/2"},
      {.name = "one inferential rule disabled while the judge ran",
       .registry = builtin,
       .options = {.disable = Names{"padded-elaboration"}},
       .result = judged,
       .expected = all_local_ran + "AI rules 1/2 [core/padded-elaboration] (disabled)"},
      {.name = "an enable list leaves the rest out",
       .registry = builtin,
       .options = {.enable = Names{"core/sentence-length", "empty-hedge"}},
       .result = judged,
       .expected = "Static rules 0/15 [core/no-achievement-language core/no-ai-cliches "
                   "core/no-dead-metaphors core/no-doublets core/no-en-dash "
                   "core/no-foreign-phrases core/no-legalese core/no-marketing-language "
                   "core/no-not-only core/no-semicolons core/no-sycophantic-openers "
                   "core/no-throat-clearing core/oxford-comma core/prefer-concise-phrases "
                   "core/prefer-short-words] (disabled); "
                   "Statistical 1/11 [core/no-em-dash-overuse core/no-empty-emphasis "
                   "core/no-hedging core/no-parenthetical-asides core/no-passive-overuse "
                   "core/no-repetitive-openers core/no-robotic-transitions core/no-rule-of-three "
                   "core/triad-overuse core/uniform-sentence-rhythm] (disabled); "
                   "AI rules 1/2 [core/padded-elaboration] (disabled)"},
      // The judge was chosen but could not be opened: the lint ran the local
      // tiers only, so the AI rules must not count as run.
      {.name = "judge chosen but not opened",
       .registry = builtin,
       .result = local,
       .expected = all_local_ran +
                   "AI rules 0/2 [core/empty-hedge core/padded-elaboration] (judge unavailable)"},
      {.name = "an ambiguous bare name disables nothing",
       .registry = with_mine,
       .options = {.disable = Names{"no-hedging"}},
       .result = judged,
       .expected = "Static rules 16/16; Statistical 11/11; AI rules 2/2"},
      {.name = "a full id tells the two apart",
       .registry = with_mine,
       .options = {.disable = Names{"mine/no-hedging"}},
       .result = judged,
       .expected = "Static rules 15/16 [mine/no-hedging] (disabled); Statistical 11/11; "
                   "AI rules 2/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(rules_not_run(c.registry, c.options, c.result, c.reason)), c.expected);
  }
}

// An enable list that is present but empty selects no rules, whereas an absent list leaves all of
// them on, as the first row of the table above shows. Code that treats the two alike would break
// this.
TEST(RulesNotRun, EmptyEnableListRunsNothing) {
  const core::RuleRegistry registry = core::load_builtin_package();
  // The judge is marked as run, so the empty AI row can be put down to the enable list and not to
  // a missing judge.
  const core::LintResult judged{.judge = core::JudgeStats{}};
  const CoverageRows rows = rules_not_run(registry, {.enable = Names{}}, judged, std::nullopt);
  for (const TierCoverage& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.ran, 0U);
    // Together with zero rules run, this checks that the skipped names account for the whole tier.
    EXPECT_EQ(row.skipped.size(), row.total);
    EXPECT_EQ(row.reason, "disabled");
  }
  // A rule named in both lists is left out.
  const CoverageRows both = rules_not_run(
      registry,
      {.enable = Names{"empty-hedge", "padded-elaboration"}, .disable = Names{"empty-hedge"}},
      judged, std::nullopt);
  // Two rules are enabled and one of them is disabled again, so core/padded-elaboration is the one
  // left to run.
  EXPECT_EQ(describe_row(both[2]), "AI rules 1/2 [core/empty-hedge] (disabled)");
}

// Findings are counted by the tier each one carries. The id core/x belongs to none of the built-in
// rules, so looking the rule up in the registry would not give these numbers.
TEST(RulesNotRun, CountsFindingsByTier) {
  core::LintResult result{.judge = core::JudgeStats{}};
  // The tiers are mixed on purpose: three static findings, one statistical and one inferential,
  // not grouped, so counting can't rely on their order.
  for (core::Tier tier : {core::Tier::Static, core::Tier::Inferential, core::Tier::Static,
                          core::Tier::Statistical, core::Tier::Static}) {
    result.findings.push_back({.rule_id = "core/x", .tier = tier});
  }
  const CoverageRows rows = rules_not_run(core::load_builtin_package(), {}, result, std::nullopt);
  EXPECT_EQ(rows[0].findings, 3U);
  EXPECT_EQ(rows[1].findings, 1U);
  EXPECT_EQ(rows[2].findings, 1U);
}

// One row for each outcome: all run, one rule skipped, none run. In each, ran plus the skipped
// names add up to total. The last id contains a terminal control sequence, which the escaped
// rendering has to make visible.
CoverageRows sample_rows() {
  return {
      TierCoverage{.name = "Static rules", .total = 15, .ran = 15},
      TierCoverage{.name = "Statistical",
                   .total = 11,
                   .ran = 10,
                   .skipped = {"core/sentence-length"},
                   .reason = "disabled"},
      TierCoverage{.name = "AI rules",
                   .total = 3,
                   .ran = 0,
                   .skipped = {"core/empty-hedge", "core/padded-elaboration", "mine/\x1b[2Jx"},
                   .reason = "no ANTHROPIC_API_KEY"},
  };
}

// The same rows are rendered three times, so the expected files differ only by what colour and
// escaping add.
TEST(RenderCoverage, GoldenLists) {
  expect_golden("coverage_plain.txt", render_coverage(sample_rows(), {}));
  expect_golden("coverage_color.txt", render_coverage(sample_rows(), {.color = true}));
  expect_golden("coverage_escaped.txt", render_coverage(sample_rows(), {.escape_controls = true}));
}

// A tier without rules counts as fully run and reads "0 of 0 run". Colour is on, yet the expected
// text has no colour codes, so these lines stay plain. The names are padded so that the counts
// line up: "AI rules" is followed by seven spaces and "Static rules" by three.
TEST(RenderCoverage, EveryTierRanUsesTheOfForm) {
  const CoverageRows rows = {TierCoverage{.name = "Static rules", .total = 2, .ran = 2},
                             TierCoverage{.name = "Statistical"},
                             TierCoverage{.name = "AI rules", .total = 1, .ran = 1}};
  EXPECT_EQ(render_coverage(rows, {.color = true}),
            "\n  Static rules   2 of 2 run\n  Statistical    0 of 0 run\n"
            "  AI rules       1 of 1 run\n");
}

}  // namespace
}  // namespace quorvel::cli
