/*
 * Checks two ways of combining lint options: layering one set over another, and laying
 * command-line options over those from a file. Both tests build whole LintOptions values and
 * compare the whole result, so a field that changes by accident fails as surely as one that should
 * have changed. The first treats an absent field as "no opinion" and a present one as an override;
 * the second expects some command-line fields to be ignored.
 */
#include "config/merge.h"

#include <gtest/gtest.h>

namespace quorvel::config {
namespace {

using core::AiOptions;
using core::JudgeOptions;
using core::LintOptions;
using core::Severity;
using Strings = std::vector<std::string>;
using Severities = std::map<std::string, Severity>;
using Features = std::map<std::string, std::string>;

TEST(MergeOptions, UpperLayerWinsFieldByField) {
  struct Case {
    const char* name;
    LintOptions lower;
    LintOptions upper;
    // Compared as a whole, so a field that neither layer sets must come out unset as well.
    LintOptions expected;
  } cases[] = {
      {.name = "both empty", .lower = {}, .upper = {}, .expected = {}},
      {.name = "an empty list replaces, never joins",
       .lower = {.enable = Strings{"a", "b"}, .rule_dirs = Strings{"x"}},
       .upper = {.enable = Strings{}, .rule_dirs = Strings{"y"}},
       .expected = {.enable = Strings{}, .rule_dirs = Strings{"y"}}},
      {.name = "an absent list leaves the lower one",
       .lower = {.enable = Strings{"a", "b"}, .disable = Strings{"c"}, .markdown = true},
       .upper = {.markdown = false},
       .expected = {.enable = Strings{"a", "b"}, .disable = Strings{"c"}, .markdown = false}},
      {.name = "maps merge per key",
       .lower = {.severity = Severities{{"a", Severity::Error}, {"b", Severity::Warning}},
                 .thresholds = std::map<std::string, double>{{"d", 1.0}}},
       .upper = {.severity = Severities{{"b", Severity::Suggestion}},
                 .thresholds = std::map<std::string, double>{{"e", 2.0}}},
       .expected = {.severity = Severities{{"a", Severity::Error}, {"b", Severity::Suggestion}},
                    .thresholds = std::map<std::string, double>{{"d", 1.0}, {"e", 2.0}}}},
      {.name = "an empty upper map changes nothing",
       .lower = {.severity = Severities{{"a", Severity::Error}}},
       .upper = {.severity = Severities{}},
       .expected = {.severity = Severities{{"a", Severity::Error}}}},
      {.name = "judge fields one by one",
       .lower = {.judge = JudgeOptions{.model = "M", .floor = 0.5F}},
       .upper = {.judge = JudgeOptions{.enabled = true}},
       .expected = {.judge = JudgeOptions{.enabled = true, .model = "M", .floor = 0.5F}}},
      {.name = "a section present on one side only is taken whole",
       .lower = {.judge = JudgeOptions{.enabled = false}},
       .upper = {.ai = AiOptions{.model = "m"}},
       .expected = {.judge = JudgeOptions{.enabled = false}, .ai = AiOptions{.model = "m"}}},
      {.name = "ai fields one by one, features per key",
       .lower = {.ai = AiOptions{.model = "m", .features = Features{{"judge", "j"}, {"learn", "l"}},
                                 .local_acknowledged = true}},
       .upper = {.ai = AiOptions{.features = Features{{"learn", "L"}}, .local_acknowledged = false}},
       .expected = {.ai = AiOptions{.model = "m", .features = Features{{"judge", "j"}, {"learn", "L"}},
                                    .local_acknowledged = false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Absent and empty differ for lists: upper `enable` {} over {"a", "b"} gives {}, while an
    // absent one keeps both names. Maps join by key instead, so {a: Error, b: Warning} under {b:
    // Suggestion} gives {a: Error, b: Suggestion}, and an empty upper map has no key to change.
    EXPECT_EQ(merge_options(c.lower, c.upper), c.expected);
  }
}

TEST(OverlayCliOptions, CommandLineReplacesOnlyWhatItMayCarry) {
  LintOptions file{.enable = Strings{"a"},
                   .disable = Strings{"b"},
                   .severity = Severities{{"a", Severity::Error}},
                   .markdown = true,
                   .rule_dirs = Strings{"rules"},
                   .judge = JudgeOptions{.model = "M"},
                   .ai = AiOptions{.model = "m"}};
  // `rule_dirs`, `judge` and `ai` differ here from the file's values, so the comparison fails if
  // the overlay takes or merges them. `disable` is left absent, so the file's {"b"} has to
  // survive.
  LintOptions cli{.enable = Strings{"x", "y"},
                  .severity = Severities{{"z", Severity::Warning}},
                  .markdown = false,
                  .rule_dirs = Strings{"ignored"},
                  .judge = JudgeOptions{.enabled = false},
                  .ai = AiOptions{.model = "ignored"}};
  LintOptions expected = file;
  expected.enable = Strings{"x", "y"};
  // Severities join by key even though `enable` is replaced whole: "a" stays from the file and "z"
  // comes from the command line.
  expected.severity = Severities{{"a", Severity::Error}, {"z", Severity::Warning}};
  expected.markdown = false;
  EXPECT_EQ(overlay_cli_options(file, cli), expected);
  // A command line that sets nothing must hand the file's options back unchanged.
  EXPECT_EQ(overlay_cli_options(file, LintOptions{}), file);
}

}  // namespace
}  // namespace quorvel::config
