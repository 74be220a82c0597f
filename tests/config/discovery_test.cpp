/*
 * Tests how configuration is found and layered: a walk up from a start folder picks the project
 * file, a user file supplies defaults beneath it, and the result carries merged options, a base
 * folder and warnings. The fixture's discover() wraps discover_config and splits the warnings off,
 * so tests compare options and warnings separately. Config files are written into a sandbox before
 * each call. The last test covers resolve_rule_dirs, which turns the discovered folder and the
 * configured rule folders into paths.
 */
#include "config/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/support/sandbox.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;
using core::JudgeOptions;
using core::LintOptions;
using core::Severity;
using Strings = std::vector<std::string>;

// Points QUORVEL_HOME at home/ under the sandbox root, so the user file of these tests is
// home/config.json unless a test changes the variable.
class Discovery : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    set_env("QUORVEL_HOME", (root() / "home").string());
  }

  // The discovery, with the warnings of a success or a failure in `warnings`.
  core::Result<ConfigDiscovery> discover(const fs::path& start) {
    // Cleared on each call, because several tests call discover() in a loop or more than once.
    warnings.clear();
    auto found = discover_config(start);
    if (!found) {
      for (const core::Warning& w : found.error().warnings) {
        EXPECT_EQ(w.kind, core::WarningKind::Warning);
        warnings.push_back(w.text);
      }
      // The warnings have been copied out, so only the plain error with its message, line and
      // column goes on to the test.
      return core::fail(found.error().error);
    }
    for (const core::Warning& w : found->warnings) {
      EXPECT_EQ(w.kind, core::WarningKind::Warning);
      warnings.push_back(w.text);
    }
    // Emptied so that a test can compare the whole ConfigDiscovery without listing warnings; those
    // are checked through the fixture's member.
    found->warnings.clear();
    return std::move(*found);
  }

  // Texts from the latest discover() call only, in the order they were reported.
  std::vector<std::string> warnings;
};

TEST_F(Discovery, NoFileAnywhere) {
  auto found = discover(make_dir("work/a"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, ConfigDiscovery{});
  EXPECT_TRUE(warnings.empty());
}

// Where two files compete they hold opposite or different settings, so `markdown` shows which one
// was read and `folder` where the walk stopped.
TEST_F(Discovery, WalkStopsAtTheNearestFolderWithAProjectFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* start;
    const char* folder;
    bool markdown;
  } cases[] = {
      {"found in the start folder", {{"w/p/.quorvel/config.json", R"({"markdown": true})"}}, "w/p", "w/p", true},
      {"found further up",
       {{"w/.quorvel/config.json", R"({"markdown": true})"}}, "w/p/q", "w", true},
      {"a .quorvel folder without config.json does not stop the walk",
       {{"w/p/.quorvel/rules/x.yaml", ""}, {"w/quorvel.config.json", R"({"markdown": true})"}}, "w/p", "w",
       true},
      {"a nearer older file beats a .quorvel file further up",
       {{"w/.quorvel/config.json", R"({"markdown": false})"}, {"w/p/quorvel.config.json", R"({"markdown": true})"}},
       "w/p/q", "w/p", true},
      {"a trailing separator on the start folder",
       {{"w/quorvel.config.json", R"({"markdown": true})"}}, "w/p/", "w", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left from the previous case would otherwise be found by this one's walk.
    fs::remove_all(root() / "w");
    for (const auto& [path, text] : c.files) write_file(path, text);
    make_dir(c.start);
    // Joined as text, so the trailing separator of the last case reaches discover_config as
    // written.
    auto found = discover(root().string() + "/" + c.start);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->options.markdown, c.markdown);
    ASSERT_TRUE(found->config_dir);
    // For .quorvel/config.json the base is the folder that holds .quorvel, not .quorvel itself.
    EXPECT_EQ(found->config_dir->lexically_normal(), (root() / c.folder).lexically_normal());
    EXPECT_TRUE(warnings.empty());
  }
}

// Going up from w/link/sub as written passes w/link and reaches w, where markdown is true.
// Resolving the link first would pass w/real and find the file that says false.
TEST_F(Discovery, WalkFollowsThePathAsWrittenNotThroughLinks) {
  write_file("w/real/quorvel.config.json", R"({"markdown": false})");
  write_file("w/quorvel.config.json", R"({"markdown": true})");
  make_dir("w/real/x/sub");
  fs::create_directory_symlink(root() / "w" / "real" / "x", root() / "w" / "link");
  auto found = discover(root() / "w" / "link" / "sub");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->options.markdown, true);
  EXPECT_EQ(found->config_dir, root() / "w");
}

TEST_F(Discovery, BothProjectFilesWarnAndTheOlderIsNeverRead) {
  fs::path current = write_file("w/.quorvel/config.json", R"({"markdown": true})");
  // Not valid JSON on purpose: any attempt to parse the older file would fail the discovery.
  fs::path older = write_file("w/quorvel.config.json", "{ broken");
  auto found = discover(root() / "w");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->options, (LintOptions{.markdown = true}));
  EXPECT_EQ(found->config_dir, root() / "w");
  EXPECT_EQ(warnings, (Strings{"both " + current.string() + " and " + older.string() +
                               " exist; using " + current.string()}));
}

TEST_F(Discovery, TheWarningSurvivesABrokenChosenFile) {
  // The reported column is the end of the wrong value: the opening quote of "yes" is at column 14
  // and the closing one at 18.
  fs::path current = write_file("w/.quorvel/config.json", R"({"markdown": "yes"})");
  write_file("w/quorvel.config.json", "{}");
  auto found = discover(root() / "w");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, current.string() +
                                       ": invalid config: invalid type: string \"yes\", expected a boolean at "
                                       "line 1 column 18");
  // Warnings travel with the failure too, so the user still learns that two files compete.
  EXPECT_EQ(warnings.size(), 1U);
}

// A list set in the project replaces the user's list whole, while severity and judge are merged
// key by key. In the severity case "a" keeps the user's error and "b" goes from warning to
// suggestion.
TEST_F(Discovery, ProjectLayerOverUserLayer) {
  struct Case {
    const char* name;
    const char* user;
    const char* project;
    LintOptions expected;
  } cases[] = {
      {"an empty project list empties the setting", R"({"enable": ["a", "b"]})", R"({"enable": []})",
       {.enable = Strings{}}},
      {"an omitted key leaves the user's value", R"({"enable": ["a", "b"]})", R"({"markdown": true})",
       {.enable = Strings{"a", "b"}, .markdown = true}},
      {"severity merged per key", R"({"severity": {"a": "error", "b": "warning"}})",
       R"({"severity": {"b": "suggestion"}})",
       {.severity = std::map<std::string, Severity>{{"a", Severity::Error}, {"b", Severity::Suggestion}}}},
      {"judge fields one by one", R"({"judge": {"model": "M", "floor": 0.5}})", R"({"judge": {"enabled": true}})",
       {.judge = JudgeOptions{.enabled = true, .model = "M", .floor = 0.5F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are overwritten in every case, so no clean-up is needed between them.
    write_file("home/config.json", c.user);
    write_file("w/.quorvel/config.json", c.project);
    auto found = discover(root() / "w");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->options, c.expected);
    // With both layers present the base folder is the project's, not the user's.
    EXPECT_EQ(found->config_dir, root() / "w");
  }
}

// Without a project file the base folder is the one that holds the user's config.json.
TEST_F(Discovery, UserFileAlone) {
  write_file("home/config.json", R"({"disable": ["x"]})");
  auto found = discover(make_dir("w"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (ConfigDiscovery{{.disable = Strings{"x"}}, root() / "home"}));
}

// A folder under that name counts as no file at all, unlike the device or pipe in a later test,
// which is an error.
TEST_F(Discovery, AFolderAtTheUserLocationIsNoLayer) {
  make_dir("home/config.json");
  auto found = discover(make_dir("w"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, ConfigDiscovery{});
}

// The project sets its own `enable`, so the user's value would not survive the merge. It is still
// an error, because the user file is parsed in full whatever lies above it.
TEST_F(Discovery, ABrokenUserFileFailsEvenUnderAGoodProject) {
  fs::path user = write_file("home/config.json", R"({"enable": 5})");
  write_file("w/.quorvel/config.json",
             R"({"enable": [], "disable": [], "severity": {}, "thresholds": {}, "markdown": false,
                 "ruleDirs": [], "judge": {}, "ai": {}})");
  auto found = discover(root() / "w");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message,
            user.string() + ": invalid config: invalid type: integer `5`, expected a sequence at line 1 column 12");
  EXPECT_EQ(found.error().line, 1U);
  // The value 5 stands at column 12; the position is also kept in fields, not just in the message
  // text.
  EXPECT_EQ(found.error().column, 12U);
}

TEST_F(Discovery, UnreadableAndMarkedFiles) {
  // The bad byte sits inside a JSON string, yet the failure is one of reading: the encoding is
  // checked before the JSON is parsed.
  fs::path project = write_file("w/quorvel.config.json", "{\"markdown\": \"\xFF\"}");
  auto found = discover(root() / "w");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "failed to read " + project.string() + ": stream did not contain valid UTF-8");

  // A leading byte order mark is not skipped, so the parser stops at the very first column even
  // though {} follows.
  write_file("w/quorvel.config.json", "\xEF\xBB\xBF{}");
  found = discover(root() / "w");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, project.string() + ": invalid config: expected value at line 1 column 1");
}

// A device or a pipe in place of a configuration file fails the discovery
// at once, naming the file, instead of being passed over.
TEST_F(Discovery, ADeviceOrPipeInPlaceOfAFileFailsAndSaysSo) {
  struct Case {
    const char* name;
    const char* file;
    // True makes a named pipe, false a symbolic link to /dev/zero.
    bool pipe;
  };
  const Case cases[] = {
      {"project file linked to a device", "w/.quorvel/config.json", false},
      {"older project file as a pipe", "w/quorvel.config.json", true},
      {"user file linked to a device", "home/config.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root() / c.file;
    make_dir(fs::path(c.file).parent_path());
    if (c.pipe) {
      // Opening a pipe without a writer would block and /dev/zero has no end, so a discovery that
      // simply read the file would hang here instead of failing.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", file);
    }
    auto found = discover(make_dir("w"));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "failed to read " + file.string() + ": not a regular file");
    // Takes away the link or pipe, not the device, so the next case can fail only on its own file.
    fs::remove(file);
  }
}

// The default home folder sits inside the user's home directory, so a walk
// from below it finds the user file again as the project file.
TEST_F(Discovery, UserFileFoundAgainByTheWalk) {
  unset_env("QUORVEL_HOME");
  set_env("HOME", (root() / "u").string());
  write_file("u/.quorvel/config.json", R"({"ruleDirs": ["rules", "/abs"], "severity": {"a": "error"}})");
  auto found = discover(make_dir("u/proj/sub"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->options.severity, (std::map<std::string, Severity>{{"a", Severity::Error}}));
  // The project rule decides the base folder, so "rules" below resolves to u/rules and not to a
  // folder inside u/.quorvel.
  EXPECT_EQ(found->config_dir, root() / "u");
  EXPECT_EQ(resolve_rule_dirs(found->options, found->config_dir, {}),
            (std::vector<fs::path>{root() / "u" / "rules", "/abs"}));
}

// Relative configured folders are joined to the configuration's folder, absolute ones stay, and
// ".." is kept unresolved. Command-line folders come last and are left as typed.
TEST(ResolveRuleDirs, ConfiguredFoldersThenCommandLineFolders) {
  LintOptions options{.rule_dirs = Strings{"rel", "/abs", "../up"}};
  EXPECT_EQ(resolve_rule_dirs(options, fs::path("/cfg"), {"cli", "/cli-abs"}),
            (std::vector<fs::path>{"/cfg/rel", "/abs", "/cfg/../up", "cli", "/cli-abs"}));
  // With no configuration folder there is nothing to join to, so relative entries stay relative.
  EXPECT_EQ(resolve_rule_dirs(options, std::nullopt, {"cli"}),
            (std::vector<fs::path>{"rel", "/abs", "../up", "cli"}));
  EXPECT_EQ(resolve_rule_dirs(LintOptions{}, fs::path("/cfg"), {}), std::vector<fs::path>{});
}

}  // namespace
}  // namespace quorvel::config
