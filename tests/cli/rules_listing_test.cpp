/*
 * Checks the rules listing as text and as JSON, from a single line up to the whole command output.
 * The fixture builds a scratch project for each test, points the user-level variables into it and
 * puts the environment back afterwards; its listing helper fills a Cli and hands it to
 * rules_listing_output. Tests that need a configured package call make_house_project before
 * listing. The last tests call the line and JSON helpers directly, without the fixture.
 */
#include "cli/rules_listing.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_package.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const fs::path kData = fs::path(QUORVEL_TEST_DATA) / "rules_cmd";

// Compares with tests/cli/data/rules_cmd/<name>; QUORVEL_UPDATE_GOLDEN=1
// rewrites the file instead (read the diff before committing it).
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(kData / name, actual);
}

// The text with every ESC "[" ... "m" sequence taken out.
std::string strip_sgr(const std::string& text) {
  std::string plain;
  std::size_t from = 0;
  // Copies the text between sequences; from is the index just past the last one. For a coloured
  // core/a, wrapped in ESC[1m and ESC[0m, it goes 0, 4, 14 and only core/a is kept. Every ESC [ in
  // the input must be closed by an m.
  for (std::size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", from)) {
    plain.append(text, from, at - from);
    from = text.find('m', at) + 1;
  }
  plain.append(text, from);
  return plain;
}

// A scratch folder as the working folder's stand-in, with the user-level
// configuration locations pointed into it so that no real user file is read.
class RulesListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, which afterwards
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "rules-listing-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "project");
    for (const char* name : {"QUORVEL_HOME", "XDG_CONFIG_HOME", "HOME"}) {
      // The old value is copied before setenv, which may invalidate the pointer from getenv.
      // nullopt records a variable that was not set, so that TearDown unsets it rather than
      // leaving it empty.
      const char* old = std::getenv(name);
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name, (root_ / "user").c_str(), 1);
    }
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // The error_code overload reports file system errors instead of throwing them, so a failed
    // clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  core::Result<std::string> listing(bool json, std::vector<fs::path> rule_dirs = {}, ReportStyle style = {}) {
    Cli cli;
    cli.rule_dir = std::move(rule_dirs);
    cli.command = Rules{.json = json};
    // Clearing first means warnings_ holds only what the latest call reported.
    warnings_.clear();
    return rules_listing_output(cli, root_ / "project", style, warnings_);
  }

  // A project whose configuration loads the house package through a relative
  // ruleDirs entry and overrides the severity of one of its rules.
  void make_house_project() {
    fs::copy(kData / "listing" / "house", root_ / "project" / "house", fs::copy_options::recursive);
    // The folder has to exist before the stream opens, because ofstream creates a file but no
    // folders. The severity is overridden under both the full and the short id, so a listing that
    // applied either would show it.
    fs::create_directories(root_ / "project" / ".quorvel");
    std::ofstream(root_ / "project" / ".quorvel" / "config.json")
        << R"({"ruleDirs": ["house"], "severity": {"house/loud": "error", "loud": "error"}})";
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  core::Warnings warnings_;
};

TEST_F(RulesListing, BuiltInPackageGoldens) {
  auto text = listing(false);
  ASSERT_TRUE(text) << text.error().message;
  expect_golden("listing_builtin.txt", *text);
  auto colored = listing(false, {}, {.color = true});
  ASSERT_TRUE(colored);
  expect_golden("listing_builtin_color.txt", *colored);
  // Colour wraps the texts and never their padding.
  EXPECT_NE(*colored, *text);
  EXPECT_EQ(strip_sgr(*colored), *text);
  auto json = listing(true);
  ASSERT_TRUE(json);
  expect_golden("listing_builtin.json", *json);
  // This covers the JSON call alone, since each call to listing clears the warnings.
  EXPECT_TRUE(warnings_.empty());

  EXPECT_NE(text->find("\ncore/no-semicolons                   error        Flags semicolons.\n"),
            std::string::npos);
  const ordered_json rules = ordered_json::parse(*json);
  ASSERT_EQ(rules.size(), 28U);
  // The JSON id has lost its core/ prefix, so the search uses the bare name.
  const auto semicolons = std::find_if(rules.begin(), rules.end(),
                                       [](const ordered_json& rule) { return rule["id"] == "no-semicolons"; });
  ASSERT_NE(semicolons, rules.end());
  EXPECT_EQ((*semicolons)["meta"]["severity"], "error");
  EXPECT_EQ((*semicolons)["meta"]["intent"], "style");
}

TEST_F(RulesListing, ProjectPackageTextShowsOwnSeverityInColumns) {
  make_house_project();
  auto text = listing(false);
  ASSERT_TRUE(text) << text.error().message;
  expect_golden("listing_house.txt", *text);
  // The house rules follow the 28 built-in ones, in the package's file order.
  const std::string tail = text->substr(text->find("house/"));
  // The columns are 36 and 12 characters wide, each followed by a space. The first id is longer
  // and pushes its own row to the right; its description is empty, so the line ends in padding.
  // loud shows warning although the configuration says error.
  EXPECT_EQ(tail,
            "house/a-very-long-rule-name-that-overflows-its-column error        \n"
            "house/loud                           warning      Flags shouting in capitals.\n"
            "house/règle-été                      suggestion   Évite « Donc » en tête de phrase.\n"
            "house/zz-judged                      warning      Flags padding.\n");
}

TEST_F(RulesListing, ProjectPackageJsonMemberByMember) {
  make_house_project();
  auto json = listing(true);
  ASSERT_TRUE(json) << json.error().message;
  ASSERT_TRUE(json->ends_with("\n]\n"));
  const ordered_json rules = ordered_json::parse(*json);
  // The 28 built-in rules plus the package's four, so the house rules begin at index 28.
  ASSERT_EQ(rules.size(), 32U);

  const ordered_json& bare = rules[28];
  EXPECT_EQ(bare.size(), 2U);
  EXPECT_EQ(bare.begin().key(), "id");
  EXPECT_EQ(bare["id"], "a-very-long-rule-name-that-overflows-its-column");
  // An empty description and an empty list of examples are still written, while rationale and
  // explanation are absent. ordered_json compares members in order, so this also fixes their
  // sequence.
  EXPECT_EQ(bare["meta"],
            ordered_json::parse(R"({"tier": "statistical", "scope": "text", "severity": "error",
              "intent": "detection", "description": "",
              "docsUrl": "https://quorvel.dev/docs/rules/a-very-long-rule-name-that-overflows-its-column",
              "examples": []})"));

  // The configuration makes it an error; the listing shows the rule's own word.
  const ordered_json& loud = rules[29];
  EXPECT_EQ(loud["id"], "loud");
  EXPECT_EQ(loud["meta"], ordered_json::parse(R"({"tier": "static", "scope": "text", "severity": "warning",
              "intent": "detection", "description": "Flags shouting in capitals.",
              "docsUrl": "https://example.com/house/loud",
              "examples": [{"bad": "PAY NOW.", "good": "Please pay."}, {"bad": "STOP.", "good": "Please stop."}],
              "rationale": "Capitals read as anger.",
              "explanation": "Shouting puts readers off.\nWrite calmly."})"));

  EXPECT_EQ(rules[30]["id"], "règle-été");
  EXPECT_EQ(rules[30]["meta"]["scope"], "prose");
  EXPECT_EQ(rules[30]["meta"]["intent"], "style");
  EXPECT_EQ(rules[30]["meta"]["severity"], "suggestion");
  EXPECT_EQ(rules[31]["meta"]["tier"], "inferential");
  // The rubric of an inferential rule is no explanation.
  EXPECT_FALSE(rules[31]["meta"].contains("explanation"));
}

TEST_F(RulesListing, ExtraRuleDirIsAddedAfterConfiguredOnes) {
  make_house_project();
  fs::create_directories(root_ / "extra");
  fs::copy(kData / "packages" / "loose", root_ / "extra" / "rules", fs::copy_options::recursive);
  // style.yaml names the package extra, the prefix expected in extra/one below.
  std::ofstream(root_ / "extra" / "style.yaml") << "name: extra\nversion: 1.0.0\n";
  auto text = listing(false, {root_ / "extra"});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->ends_with("house/zz-judged                      warning      Flags padding.\n"
                              "extra/one                            warning      \n"));
}

TEST_F(RulesListing, FailuresCarryTheLoadingOrDiscoveryMessage) {
  const fs::path broken = kData / "listing" / "broken";
  // The rules fail to load whichever format is asked for, so text and JSON must give the same
  // message.
  for (bool json : {false, true}) {
    auto output = listing(json, {broken});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message,
              (broken / "rules" / "bad.md").string() +
                  ": engine: \"phrasal\" is not an engine — use phrase, leading, density, statistical, "
                  "or inferential");
  }
  // The loop above ran without a project configuration. From here on there is one whose ruleDirs
  // is a number, so the failure comes from the configuration instead of a package.
  fs::create_directories(root_ / "project" / ".quorvel");
  std::ofstream(root_ / "project" / ".quorvel" / "config.json") << "{\"ruleDirs\": 3}";
  auto output = listing(false);
  ASSERT_FALSE(output);
  // Only the start is compared, leaving the detail after it free to change.
  EXPECT_TRUE(output.error().message.starts_with((root_ / "project" / ".quorvel" / "config.json").string() +
                                                 ": invalid config: "))
      << output.error().message;
}

core::Rule sample_rule(std::string id, std::string description, core::Severity severity) {
  return {.id = std::move(id), .description = std::move(description), .severity = severity};
}

TEST(RuleListingLine, PadsByCharactersAndColoursOutsideThePadding) {
  struct Case {
    const char* name;
    core::Rule rule;
    ReportStyle style;
    std::string expected;
  };
  // Exactly as long as the id column, so only the single separating space precedes the severity.
  // With two more characters the line just grows, as nothing is cut.
  const std::string id36(36, 'x');
  // The width counts characters: p/règle-été is 11 characters in 14 bytes and gets 25 spaces of
  // padding plus the separating one. Colour sequences add no width, so core/a is padded by 30 with
  // or without them.
  const Case cases[] = {
      {.name = "columns",
       .rule = sample_rule("core/a", "Text.", core::Severity::Warning),
       .expected = "core/a                               warning      Text."},
      {.name = "empty description ends after the padded severity",
       .rule = sample_rule("core/a", "", core::Severity::Suggestion),
       .expected = "core/a                               suggestion   "},
      {.name = "an id that fills its column",
       .rule = sample_rule(id36, "Text.", core::Severity::Error),
       .expected = id36 + " error        Text."},
      {.name = "a longer id is written whole",
       .rule = sample_rule(id36 + "yz", "Text.", core::Severity::Error),
       .expected = id36 + "yz error        Text."},
      {.name = "characters, not bytes",
       .rule = sample_rule("p/règle-été", "É.", core::Severity::Error),
       .expected = "p/règle-été                          error        É."},
      {.name = "colour",
       .rule = sample_rule("core/a", "Text.", core::Severity::Error),
       .style = {.color = true},
       .expected = "\x1b[1mcore/a\x1b[0m                               \x1b[31merror\x1b[0m        Text."},
      {.name = "control characters escaped on a terminal",
       .rule = sample_rule("core/a", "Bad\x1b[2Jtext.", core::Severity::Warning),
       .style = {.escape_controls = true},
       .expected = "core/a                               warning      Bad\\u{1b}[2Jtext."},
      {.name = "and left alone when piped",
       .rule = sample_rule("core/a", "Bad\x1b[2Jtext.", core::Severity::Warning),
       .expected = "core/a                               warning      Bad\x1b[2Jtext."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rule_listing_line(c.rule, c.style), c.expected);
  }
}

TEST(RuleJson, IdAfterTheFirstSlash) {
  // Only the first slash separates the package from the rest, so later slashes stay in the id, and
  // an id without one is kept whole.
  EXPECT_EQ(rule_json_id("core/no-semicolons"), "no-semicolons");
  EXPECT_EQ(rule_json_id("alone"), "alone");
  EXPECT_EQ(rule_json_id("a/b/c"), "b/c");
}

TEST(RuleJson, EmptyListAndInvalidText) {
  auto empty = rules_json({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");
  // The byte 0xff is never valid in UTF-8. The list holds pointers, so the rule must stay alive
  // until the call returns.
  const core::Rule bad = sample_rule("p/x", "\xff", core::Severity::Warning);
  auto refused = rules_json({&bad});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "a rule holds text that is not valid UTF-8");
}

}  // namespace
}  // namespace quorvel::cli
