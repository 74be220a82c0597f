/*
 * Checks the steps that turn setup answers into files, without any conversation. load_init_seed
 * picks the JSON to start from, init_config_text merges the answers into it, and build_init_config
 * writes the result along with the starter rules and credentials. The overwrite check belongs to
 * the loading step, so a caller has to load the seed before it builds. The file tests share a
 * fixture with a scratch folder, where the project sits beside the credential stores and user
 * folders.
 */
#include "setup/project_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cli/support/golden.h"
#include "cli/support/quorvel_run.h"
#include "setup/starter_package.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;
using cli::e2e::read_file;
using cli::e2e::write_file;
using cli::testing::ScopedEnv;

// Sets the spec alone: there are no credentials to store, and the local acknowledgement stays at
// its default.
const AiChoice kHaiku{.spec = "anthropic:claude-haiku-4-5-20251001"};

// An answer left unset does not touch its key, which is why the case without answers changes only
// the layout. Markdown answered with no is different from unset: it removes the key and does not
// write false.
TEST(InitConfigText, MergesAnswersIntoTheSeed) {
  struct Case {
    const char* name;
    const char* seed;
    InitAnswers answers;
    const char* expected;
  };
  // Removal fills the gap with the last member. In the second case the seed order is markdown,
  // enable, ai; judge is appended, then markdown goes and judge takes its place, giving judge,
  // enable, ai. The ai section is merged key by key, so features survives a new model, whereas
  // judge is replaced whole and loses its old model. In ruleDirs the number 5 is dropped, and the
  // starter folder already listed is not added again.
  const Case cases[] = {
      {.name = "fresh project, every answer",
       .seed = "{}",
       .answers = {.ai = kHaiku, .judge_enabled = true, .markdown = true, .starter_rules = true},
       .expected = "{\n"
                   "  \"ai\": {\n"
                   "    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n"
                   "  },\n"
                   "  \"judge\": {\n"
                   "    \"enabled\": true\n"
                   "  },\n"
                   "  \"markdown\": true,\n"
                   "  \"ruleDirs\": [\n"
                   "    \".quorvel/rules\"\n"
                   "  ]\n"
                   "}\n"},
      {.name = "model replaced in place, markdown removed by moving the last member",
       .seed = R"({"markdown": true, "enable": ["core/no-legalese"], "ai": {"features": {"learn": "local"}, "model": "old"}})",
       .answers = {.ai = AiChoice{.spec = "local"}, .judge_enabled = false, .markdown = false},
       .expected = "{\n"
                   "  \"judge\": {\n"
                   "    \"enabled\": false\n"
                   "  },\n"
                   "  \"enable\": [\n"
                   "    \"core/no-legalese\"\n"
                   "  ],\n"
                   "  \"ai\": {\n"
                   "    \"features\": {\n"
                   "      \"learn\": \"local\"\n"
                   "    },\n"
                   "    \"model\": \"local\"\n"
                   "  }\n"
                   "}\n"},
      {.name = "judge replaced whole, unknown keys carried through, floor of 1 as a float",
       .seed = R"({"custom": {"deep": [1, 2.5, "é", null, {}]}, "judge": {"model": "m", "enabled": false, "floor": 0.3}})",
       .answers = {.judge_enabled = true, .judge_floor = 1.0},
       .expected = "{\n"
                   "  \"custom\": {\n"
                   "    \"deep\": [\n"
                   "      1,\n"
                   "      2.5,\n"
                   "      \"é\",\n"
                   "      null,\n"
                   "      {}\n"
                   "    ]\n"
                   "  },\n"
                   "  \"judge\": {\n"
                   "    \"enabled\": true,\n"
                   "    \"floor\": 1.0\n"
                   "  }\n"
                   "}\n"},
      {.name = "ruleDirs keeps its strings and does not repeat the starter folder",
       .seed = R"({"ruleDirs": ["rules", 5, ".quorvel/rules"]})",
       .answers = {.starter_rules = true},
       .expected = "{\n  \"ruleDirs\": [\n    \"rules\",\n    \".quorvel/rules\"\n  ]\n}\n"},
      {.name = "ruleDirs that is no list starts over",
       .seed = R"({"ruleDirs": "rules"})",
       .answers = {.starter_rules = true},
       .expected = "{\n  \"ruleDirs\": [\n    \".quorvel/rules\"\n  ]\n}\n"},
      {.name = "an ai section that is a string becomes an object",
       .seed = R"({"ai": "x"})",
       .answers = {.ai = AiChoice{.spec = "local", .local_acknowledged = true}},
       .expected = "{\n  \"ai\": {\n    \"model\": \"local\",\n    \"localAcknowledged\": true\n  }\n}\n"},
      {.name = "an earlier acknowledgement stays",
       .seed = R"({"ai": {"localAcknowledged": true, "model": "local"}})",
       .answers = {.ai = kHaiku},
       .expected = "{\n  \"ai\": {\n    \"localAcknowledged\": true,\n"
                   "    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  }\n}\n"},
      {.name = "no answers only change the layout",
       .seed = R"({"markdown":false,"thresholds":{"core/x":0.1},"severity":{}})",
       .answers = {},
       .expected = "{\n  \"markdown\": false,\n  \"thresholds\": {\n    \"core/x\": 0.1\n  },\n"
                   "  \"severity\": {}\n}\n"},
      {.name = "markdown no without a markdown key",
       .seed = R"({"a": 1, "b": 2})",
       .answers = {.markdown = false},
       .expected = "{\n  \"a\": 1,\n  \"b\": 2\n}\n"},
      {.name = "markdown no as the last member",
       .seed = R"({"a": 1, "markdown": true})",
       .answers = {.markdown = false},
       .expected = "{\n  \"a\": 1\n}\n"},
      {.name = "empty seed, no answers", .seed = "{}", .answers = {}, .expected = "{}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is on exact text, so member order, two-space indent and the final newline are
    // all part of what is checked.
    EXPECT_EQ(init_config_text(c.answers, Json::parse(c.seed)), c.expected);
  }
}

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("quorvel-setup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since a leftover
    // configuration would change what gets loaded.
    fs::remove_all(base_);
    // Spaces, capitals and brackets in the folder name exercise the package name derived from it,
    // and show that paths with such characters work.
    root_ = base_ / "My Project (2024)";
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  fs::path root_;
};

TEST_F(ProjectFiles, SeedComesFromTheNewestUsableFile) {
  struct Case {
    const char* name;
    std::optional<std::string> current;  // .quorvel/config.json
    std::optional<std::string> legacy;   // quorvel.config.json
    SeedSource source;
    const char* seed;
    // Tells whether the older file's content is returned, which also happens when the seed itself
    // comes from the current file.
    bool legacy_held;
  };
  // A current file that is not a JSON object is skipped without an error: "{" falls back to the
  // older file, and "[]" with no older file gives a fresh start. An older file that is not an
  // object is reported as LegacyInvalid, and its content is not held.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, SeedSource::Fresh, "{}", false},
      {"current only", R"({"a": 1})", std::nullopt, SeedSource::Existing, R"({"a":1})", false},
      {"both objects", R"({"a": 1})", R"({"b": 2})", SeedSource::Existing, R"({"a":1})", true},
      {"current broken, legacy object", "{", R"({"b": 2})", SeedSource::Legacy, R"({"b":2})", true},
      {"legacy not JSON", std::nullopt, "not json", SeedSource::LegacyInvalid, "{}", false},
      {"legacy an array", std::nullopt, "[1]", SeedSource::LegacyInvalid, "{}", false},
      {"current an array", "[]", std::nullopt, SeedSource::Fresh, "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case, because a leftover from the previous one could win the
    // choice. Neither call fails when there is nothing to remove.
    fs::remove_all(root_ / ".quorvel");
    fs::remove(root_ / "quorvel.config.json");
    if (c.current) write_file(root_ / ".quorvel" / "config.json", *c.current);
    if (c.legacy) write_file(root_ / "quorvel.config.json", *c.legacy);
    // Force is on because several cases have a current file, which would otherwise stop the load
    // before a seed is chosen.
    auto seed = load_init_seed(root_, /*force=*/true);
    ASSERT_TRUE(seed) << seed.error().message;
    EXPECT_EQ(seed->source, c.source);
    EXPECT_EQ(seed->seed.dump(), c.seed);
    EXPECT_EQ(seed->legacy.has_value(), c.legacy_held);
    EXPECT_EQ(seed->seeded_from_legacy, c.source == SeedSource::Legacy);
    // The path is filled in even when no older file exists, so it says nothing about presence; the
    // legacy value does.
    EXPECT_EQ(seed->legacy_path, root_ / "quorvel.config.json");
  }
}

TEST_F(ProjectFiles, AnythingAtTheConfigurationNeedsForce) {
  fs::create_directories(root_ / ".quorvel" / "config.json");  // even a folder
  auto seed = load_init_seed(root_, false);
  ASSERT_FALSE(seed);
  EXPECT_EQ(seed.error().message,
            (root_ / ".quorvel" / "config.json").string() + " already exists; rerun with --force to overwrite");
  // Force gets past the existence check, but a folder yields no JSON object, so the seed is fresh.
  // The obstacle surfaces later, when the write to that path fails.
  auto forced = load_init_seed(root_, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->source, SeedSource::Fresh);
  auto written = build_init_config(root_, {}, forced->seed, std::nullopt);
  ASSERT_FALSE(written);
  // Just the start is compared, because what follows the path is the reason for the failure and
  // may differ between systems.
  EXPECT_TRUE(written.error().message.starts_with("failed to write " + (root_ / ".quorvel" / "config.json").string() + ": "))
      << written.error().message;
}

TEST_F(ProjectFiles, UnreadableAndHostileFilesAreErrors) {
  // The byte 0xFF cannot occur in UTF-8. Such a file is an error and not LegacyInvalid, so setup
  // stops instead of starting fresh.
  write_file(root_ / "quorvel.config.json", "{\"a\": \"\xff\"}");
  auto bad_text = load_init_seed(root_, false);
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error().message,
            "failed to read " + (root_ / "quorvel.config.json").string() + ": stream did not contain valid UTF-8");

  // The brackets balance, so the syntax is valid and it is the depth of 5000 arrays that gets
  // refused. The message is matched in part, which leaves the exact limit open.
  write_file(root_ / "quorvel.config.json", "{\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}");
  auto deep = load_init_seed(root_, false);
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("nested deeper than"), std::string::npos) << deep.error().message;
}

TEST_F(ProjectFiles, StarterPackageIsWrittenOnceAndPassesItsOwnFormat) {
  const InitAnswers answers{.ai = kHaiku, .judge_enabled = false, .starter_rules = true};
  auto first = build_init_config(root_, answers, Json::object(), std::nullopt);
  ASSERT_TRUE(first) << first.error().message;
  // Paths are relative to the project and listed with the configuration first, then the package
  // file, then the rule.
  EXPECT_EQ(first->created, (std::vector<std::string>{".quorvel/config.json", ".quorvel/rules/style.yaml",
                                                      ".quorvel/rules/rules/no-avoidance-of-doubt.md"}));
  // Notes report stored credentials and moved user files; this run has neither.
  EXPECT_EQ(first->notes, std::nullopt);
  EXPECT_EQ(read_file(root_ / ".quorvel/rules/style.yaml"),
            "name: my-project-2024\nversion: 0.1.0\ndescription: Project-specific quorvel rules.\n");
  const std::string rule = read_file(root_ / ".quorvel/rules/rules/no-avoidance-of-doubt.md");
  // The fixed size pins the rule text. The comparison below would still pass if the text and the
  // written file changed together.
  EXPECT_EQ(rule.size(), 551U);
  EXPECT_EQ(rule, starter_rule_text());

  // Stands for a user's own edit, which the second run has to leave alone.
  write_file(root_ / ".quorvel/rules/style.yaml", "name: mine\n");
  // This succeeds over an existing configuration because build_init_config does no force check.
  // The configuration is rewritten, while starter files already present are neither touched nor
  // listed as created.
  auto second = build_init_config(root_, answers, Json::object(), std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->created, std::vector<std::string>{".quorvel/config.json"});
  EXPECT_EQ(read_file(root_ / ".quorvel/rules/style.yaml"), "name: mine\n");
}

TEST(StarterPackageName, FollowsTheFolderName) {
  // Letters are lower-cased, each run of characters outside a-z and 0-9 becomes one dash, and
  // dashes at the ends are cut: "--a__b--" gives "a-b". In the "Ünïcode Ärger" case the first
  // letter is lost at the edge and the space with "Ä" makes a single dash. An empty result, or
  // "core", becomes "project". The Kelvin literal is split because the "e" after \xAA would be
  // read as another hex digit.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/My Project (2024)", "my-project-2024"},
      {"/x/Core", "project"},
      {"/x/ (!) ", "project"},
      {"/x/--a__b--", "a-b"},
      {"/x/Ünïcode Ärger", "n-code-rger"},
      {"/x/\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lower-cases to "k"
      {"/", "project"},
  };
  for (const auto& [root, name] : cases) {
    SCOPED_TRACE(root);
    EXPECT_EQ(starter_package_name(root), name);
  }
}

TEST_F(ProjectFiles, CredentialsGoToTheStoreAndUserFilesMoveHome) {
  // The parent folder does not exist yet, so the run has to create it, and its permissions can be
  // checked below.
  const fs::path store = base_ / "secret" / "credentials";
  ScopedEnv credentials("QUORVEL_CREDENTIALS", store.c_str());
  const InitAnswers answers{
      .ai = AiChoice{.spec = "foundry:gpt-5.5",
                     .credentials = {{"AZURE_FOUNDRY_ENDPOINT", "https://r.services.ai.azure.com"},
                                     {"AZURE_FOUNDRY_API_KEY", "sk-secret-123456"}}},
      .judge_enabled = false};
  const config::CredentialDirs dirs{.config_dir = base_ / "xdg" / "quorvel", .home_dir = base_ / "home" / ".quorvel"};
  // A user file in the config folder, with none in the home folder, is what triggers the move
  // reported in the notes.
  write_file(dirs.config_dir / "config.json", "{}");

  auto outcome = build_init_config(root_, answers, Json::object(), dirs);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // The notes name the credentials in the order given but leave out their values; the store file
  // below is sorted by name instead.
  EXPECT_EQ(outcome->notes,
            "Stored AZURE_FOUNDRY_ENDPOINT, AZURE_FOUNDRY_API_KEY in " + store.string() +
                " (outside your project, owner-only permissions).\nMoved " + (dirs.config_dir / "config.json").string() +
                " to " + (dirs.home_dir / "config.json").string() + ".");
  EXPECT_EQ(read_file(store),
            "# quorvel credentials \u2014 written by `quorvel init`. Keep private.\n"
            "AZURE_FOUNDRY_API_KEY=sk-secret-123456\n"
            "AZURE_FOUNDRY_ENDPOINT=https://r.services.ai.azure.com\n");
  struct stat info {};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries. The file
  // is open to its owner alone, and so is the folder checked next.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(store.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_EQ(read_file(root_ / ".quorvel/config.json").find("sk-secret"), std::string::npos);
}

TEST_F(ProjectFiles, FailuresNameThePathAndKeepWhatWasWritten) {
  // A regular file with the folder's name makes creating the folder fail, before there is anywhere
  // to write the configuration.
  write_file(root_ / ".quorvel", "a file where the folder goes");
  auto blocked = build_init_config(root_, {}, Json::object(), std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("failed to create " + (root_ / ".quorvel").string() + ": "))
      << blocked.error().message;

  fs::remove(root_ / ".quorvel");
  const fs::path store = base_ / "store-is-a-folder";
  // A folder at the store path makes saving the key fail, while the project itself can now be
  // written.
  fs::create_directories(store);
  ScopedEnv credentials("QUORVEL_CREDENTIALS", store.c_str());
  auto refused = build_init_config(
      root_, {.ai = AiChoice{.spec = "anthropic:m", .credentials = {{"ANTHROPIC_API_KEY", "sk-secret-123456"}}}},
      Json::object(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("sk-secret"), std::string::npos);
  // The configuration is written before the credentials and is not rolled back, so it remains
  // after the failed store.
  EXPECT_TRUE(fs::is_regular_file(root_ / ".quorvel/config.json"));
}

}  // namespace
}  // namespace quorvel::setup
