// `quorvel rules`, `quorvel rules --json` and `quorvel rules test` through the
// built executable: what reaches standard output and standard error, and the
// exit code a CI job sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// QUORVEL_TEST_DATA is a macro the build has to define as a string literal. Goldens are read
// straight from this folder, while the sample packages are copied into the working folder before a
// run uses them.
const fs::path kData = fs::path(QUORVEL_TEST_DATA) / "rules_cmd";

// One phrase pattern with one bad and one good example. The tests depend on this exact text:
// `rules test pkg` expects 2 passed (bad[0] and good[0]), and the JSON listing expects this
// severity, description and example pair word for word.
constexpr const char* kWidgetsRule =
    "---\nid: widgets\nengine: phrase\nseverity: suggestion\ndescription: \"Flags widgets.\"\n"
    "examples:\n  - bad: \"A widget.\"\n    good: \"A gadget.\"\n"
    "patterns:\n  - 'widget'\n---\n";

// Both helpers are opt-in. The listing tests call neither, so their working folder holds just what
// they write or copy themselves.
class RulesEndToEnd : public EndToEnd {
 protected:
  // The test packages copied into the working folder, so that paths in the
  // output are the relative ones a user types.
  void copy_packages() { fs::copy(kData / "packages", work(), fs::copy_options::recursive); }

  // A temporary folder of the run's own, which must stay empty.
  RunOptions with_own_tmp() {
    // The folder must exist before the tests ask is_empty about it, because that call throws on a
    // missing path. An existing folder is accepted, so a second call does no harm.
    fs::create_directories(root_ / "tmp");
    // The setting applies to runs that are given these options. A test that checks the folder has
    // to pass them to run(), or the check proves nothing.
    return {.env = {{"TMPDIR", (root_ / "tmp").string()}}};
  }
};

// The goldens pin both forms byte for byte. The checks on the parsed JSON then state the structure
// separately, so a golden that was regenerated with a wrong member order still fails here.
TEST_F(RulesEndToEnd, ListingOfTheBuiltInPackageMatchesItsGoldens) {
  // Overrides and rule choices of the configuration change nothing here: the
  // listing shows every loaded rule with its own severity.
  write(".quorvel/config.json",
        R"({"severity": {"no-semicolons": "suggestion", "core/no-en-dash": "warning"},
            "disable": ["no-semicolons"], "enable": ["no-en-dash"]})");
  // The second list puts the options before the subcommand and selects rules on the command line
  // as well. Both lists must print the same golden, so neither source of choices may filter the
  // listing.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rules"}, {"--disable", "no-semicolons", "--rules", "no-en-dash", "--markdown", "rules"}}) {
    SCOPED_TRACE(args.front());
    RunResult text = run(args);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, read_file(kData / "listing_builtin.txt"));
    // The equality above would also pass if the golden itself had been recorded with colour codes,
    // and this line rules that out.
    EXPECT_THAT(text.out, Not(HasSubstr("\x1b")));
  }

  RunResult json = run({"rules", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out, read_file(kData / "listing_builtin.json"));
  ASSERT_TRUE(json.out.ends_with("]\n"));
  // ordered_json keeps members in the order they were printed. Plain json sorts its keys, which
  // would make the order checks below meaningless.
  const ordered_json rules = ordered_json::parse(json.out);
  // A rule added to or removed from the built-in package changes this number, the 29 in the next
  // test and both listing goldens.
  ASSERT_EQ(rules.size(), 28U);
  for (const ordered_json& rule : rules) {
    SCOPED_TRACE(rule.dump());
    ASSERT_EQ(rule.size(), 2U);
    EXPECT_EQ(rule.begin().key(), "id");
    // The JSON form gives the bare id, while the text form puts the package in front: widgets
    // here, house/widgets there.
    EXPECT_THAT(rule["id"].get<std::string>(), Not(HasSubstr("/")));
    std::vector<std::string> members;
    for (const auto& [key, value] : rule["meta"].items()) members.push_back(key);
    const std::vector<std::string> required = {"tier",        "scope",   "severity", "intent",
                                               "description", "docsUrl", "examples"};
    // This has to stop the test when members are missing, since begin() + 7 would otherwise run
    // past the end of the vector. Further members may follow the seven required ones.
    ASSERT_GE(members.size(), required.size());
    EXPECT_EQ(std::vector<std::string>(members.begin(), members.begin() + 7), required);
  }
}

TEST_F(RulesEndToEnd, ListingTakesRuleDirAfterTheSubcommandAndShowsItsRulesLast) {
  write("pkg/style.yaml", "name: house\nversion: 0.1.0\n");
  write("pkg/rules/widgets.md", kWidgetsRule);

  RunResult text = run({"rules", "--rule-dir", "pkg"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // Appending one line to the unchanged golden shows two things at once: the extra rule comes
  // last, and its presence does not shift the columns of the built-in rules.
  EXPECT_EQ(text.out, read_file(kData / "listing_builtin.txt") +
                          "house/widgets                        suggestion   Flags widgets.\n");

  // The option must work on either side of the subcommand, with the same result.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"rules", "--json", "--rule-dir", "pkg"},
                                             {"--rule-dir", "pkg", "rules", "--json"}}) {
    SCOPED_TRACE(args.front());
    RunResult json = run(args);
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const ordered_json rules = ordered_json::parse(json.out);
    ASSERT_EQ(rules.size(), 29U);
    // Comparing ordered_json values also compares the order of their members. The rule text sets
    // no tier, scope, intent or docsUrl, so the values expected here are the ones filled in for a
    // rule that leaves them out.
    EXPECT_EQ(rules.back(), ordered_json::parse(R"({"id": "widgets", "meta": {
        "tier": "static", "scope": "text", "severity": "suggestion", "intent": "detection",
        "description": "Flags widgets.", "docsUrl": "https://quorvel.dev/docs/rules/widgets",
        "examples": [{"bad": "A widget.", "good": "A gadget."}]}})"));
  }
}

TEST_F(RulesEndToEnd, ListingFailsWithTheRuleLoadingError) {
  fs::copy(kData / "listing" / "broken", work() / "broken", fs::copy_options::recursive);
  // The part of the message that both sources share. What differs is the path in front: as typed
  // for --rule-dir, absolute for a configured folder.
  const std::string load_error = ": engine: \"phrasal\" is not an engine — use phrase, leading, density, "
                                 "statistical, or inferential\n";
  RunResult from_flag = run({"rules", "--rule-dir", "broken"});
  EXPECT_EQ(from_flag.exit_code, 2);
  EXPECT_EQ(from_flag.out, "");
  EXPECT_EQ(from_flag.err, "quorvel: broken/rules/bad.md" + load_error);

  // A configured folder is resolved against the folder of the configuration.
  write(".quorvel/config.json", R"({"ruleDirs": ["broken"]})");
  // The JSON form must fail in the same way, with an empty standard output and not an opened array
  // that a parser would choke on.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"rules"}, {"rules", "--json"}}) {
    SCOPED_TRACE(args.back());
    RunResult configured = run(args);
    EXPECT_EQ(configured.exit_code, 2);
    EXPECT_EQ(configured.out, "");
    // The folder lies in work(), not in work()/.quorvel, so a relative entry starts from the
    // folder that contains .quorvel.
    EXPECT_EQ(configured.err, "quorvel: " + (work() / "broken" / "rules" / "bad.md").string() + load_error);
  }
}

TEST_F(RulesEndToEnd, RulesTestOfAPackageMatchesItsGoldenAndFails) {
  copy_packages();
  const RunOptions options = with_own_tmp();
  RunResult result = run({"rules", "test", "acme"}, options);
  // Failed examples are results, not errors: they give exit code 1 and are reported on standard
  // output, while standard error stays empty. Code 2 is kept for runs that could not be carried
  // out.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, read_file(kData / "test_acme.txt"));
  // Each rule is staged in memory; nothing is left in the temporary folder,
  // also for the file that failed to load.
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(RulesEndToEnd, RulesTestExitCodes) {
  copy_packages();
  write("pkg/style.yaml", "name: house\nversion: 0.1.0\n");
  write("pkg/rules/widgets.md", kWidgetsRule);
  // The text lacks the --- fences that kWidgetsRule has, so this file fails to load. It joins the
  // copied loose folder, whose own examples supply the 2 passed in that case.
  write("loose/broken.md", "id: broken\nengine: phrase\n");
  fs::create_directories(work() / "empty");
  const std::string no_judge_model =
      "quorvel: the judge needs an AI model but none is configured — run `quorvel init` to choose one "
      "(hosted providers recommended), or pass an explicit --judge=<spec> (e.g. --judge=anthropic:<model>)\n";
  // Cases use designated initializers, so members must be named in this order, and one left out is
  // empty or null. A case that names no err therefore demands an empty standard error.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // when empty: nothing, or only the closing line below
    std::string err;
    // When set, just the end of the output is compared and out is ignored. The texts start with a
    // line break, so the summary must be a complete line and not the tail of another.
    const char* closing = nullptr;
  };
  // Code 0 means nothing failed, even if everything was skipped; 1 means at least one failure; 2
  // means there was nothing to run or the judge could not be chosen. A judge that is named but
  // unavailable gives a warning and skips, whereas a bare --judge with no configured model is
  // refused.
  const Case cases[] = {
      {.name = "every example passes",
       .args = {"rules", "test", "pkg"},
       .exit_code = 0,
       .out = "house/widgets\n  pass bad[0]\n  pass good[0]\n\nrules test: 2 passed, 0 failed, 0 skipped\n"},
      {.name = "one file of a package",
       .args = {"rules", "test", "acme/rules/shouty.md"},
       .exit_code = 1,
       .closing = "\nrules test: 2 passed, 2 failed, 0 skipped\n"},
      {.name = "a file that does not load counts as a failure",
       .args = {"rules", "test", "loose"},
       .exit_code = 1,
       .closing = "\nrules test: 2 passed, 1 failed, 0 skipped\n"},
      {.name = "skips alone pass",
       .args = {"rules", "test", "acme/rules/no-examples.md"},
       .exit_code = 0,
       .out = "acme/no-examples\n  skip examples (rule declares no examples)\n\n"
              "rules test: 0 passed, 0 failed, 1 skipped\n"},
      {.name = "inferential examples skip without --judge",
       .args = {"rules", "test", "judged"},
       .exit_code = 0,
       .closing = "\nrules test: 0 passed, 0 failed, 12 skipped\n"},
      {.name = "a judge that cannot be opened skips them too",
       .args = {"rules", "test", "judged/first.md", "--judge=anthropic:claude-test"},
       .exit_code = 0,
       .out = "test/first\n  skip flag[0] (judge unavailable)\n  skip flag[1] (judge unavailable)\n"
              "  skip flag[2] (judge unavailable)\n  skip pass[0] (judge unavailable)\n"
              "  skip pass[1] (judge unavailable)\n  skip pass[2] (judge unavailable)\n"
              "\nrules test: 0 passed, 0 failed, 6 skipped\n",
       .err = "quorvel: warning: judge unavailable (ANTHROPIC_API_KEY must be set (or stored via `quorvel init`) "
              "for anthropic:<model> backends); skipping inferential examples\n"},
      {.name = "missing path",
       .args = {"rules", "test", "absent/rule.md"},
       .exit_code = 2,
       .err = "quorvel: failed to read absent/rule.md: no such file or directory\n"},
      {.name = "a file that is no rule file",
       .args = {"rules", "test", "odd/rule.MD"},
       .exit_code = 2,
       .err = "quorvel: no rule files found in odd/rule.MD\n"},
      {.name = "a folder without rule files",
       .args = {"rules", "test", "empty"},
       .exit_code = 2,
       .err = "quorvel: no rule files found in empty\n"},
      {.name = "a bare --judge without a configured model",
       .args = {"rules", "test", "pkg", "--judge"},
       .exit_code = 2,
       .err = no_judge_model},
  };
  // All cases share this one temporary folder, and it is checked once after the loop. A leftover
  // from any case fails the test, but the message does not say which case left it.
  const RunOptions options = with_own_tmp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = run(c.args, options);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    if (c.closing != nullptr) {
      EXPECT_TRUE(result.out.ends_with(c.closing)) << result.out;
    } else {
      EXPECT_EQ(result.out, c.out);
    }
  }
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(RulesEndToEnd, RulesTestReadsTheJudgeFromTheConfiguration) {
  copy_packages();
  // A bare --judge takes the configured model; a local one not yet
  // acknowledged gets its note before the judge is tried.
  write(".quorvel/config.json", R"({"judge": {"model": "local"}})");
  RunResult result = run({"rules", "test", "judged/second.md", "--judge"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.err, StartsWith("quorvel: note: local is a local model — "));
  // Offline with an empty model cache, the local backend fails every chunk.
  EXPECT_THAT(result.out, HasSubstr("  skip flag[0] (judge failed on 1 of 1 chunks)\n"));
  // A judge that fails at run time also leads to skips and not to failures, hence exit code 0. The
  // 6 here and the 6 of judged/first.md add up to the 12 skipped for the whole judged folder.
  EXPECT_TRUE(result.out.ends_with("\nrules test: 0 passed, 0 failed, 6 skipped\n")) << result.out;

  // --offline keeps the judge out altogether: no note, no warning.
  RunResult offline = run({"rules", "test", "judged/second.md", "--offline"});
  EXPECT_EQ(offline.exit_code, 0);
  EXPECT_EQ(offline.err, "");
  // The reason in brackets separates the two runs: above the judge was tried and failed, here it
  // was not asked, although the configuration still names a model.
  EXPECT_THAT(offline.out, HasSubstr("  skip flag[0] (inferential; run with --judge)\n"));
}

}  // namespace
}  // namespace quorvel::cli::e2e
