/*
 * Runs the rule-testing command against a throwaway copy of the sample packages and checks its
 * result, its printed report and its warnings. The fixture builds a fresh folder tree and
 * environment for each test; its runner hands temporary streams and a judge opener to test_rules,
 * then reads the streams back for comparison with literals or golden files. Small fake judges
 * replace a real model, so answers and failures are predictable. An outcome holds 1 when an
 * example failed, 0 when none did, or an error when the command itself could not finish. The
 * closing tests call the line formatter and the path check directly, without the fixture.
 */
#include "cli/rules_test.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/judge.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(QUORVEL_TEST_DATA) / "rules_cmd";

// Compares with tests/cli/data/rules_cmd/<name>; QUORVEL_UPDATE_GOLDEN=1
// rewrites the file instead (read the diff before committing it).
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(kData / name, actual);
}

// Counts matches that do not overlap, because the search resumes after the whole match: "aa"
// occurs twice in "aaaa". The part must not be empty, or the position would never move forward.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Needs a stream open for both writing and reading, such as one from tmpfile. The flush and rewind
// come first so that reading starts at the beginning of everything written; appending by byte
// count keeps a short last block and embedded nulls intact.
std::string read_back(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Flags every sentence that holds "boilerplate", quoting the word.
class KeywordJudge final : public core::Judge {
 public:
  std::string model_id() override { return "keyword"; }
  core::Result<core::JudgeAnswer, core::JudgeError> judge_chunk(const core::JudgeChunk& chunk) override {
    core::JudgeAnswer answer;
    if (chunk.text.find("boilerplate") != std::string::npos) {
      // One finding per chunk, however often the word occurs, filed under the chunk's first rule
      // id, so the id list must not be empty. A chunk without the word gets an empty answer, which
      // is still a successful one.
      answer.push_back({.rule = chunk.rule_ids.front(), .quote = "boilerplate", .explanation = "padding",
                        .confidence = 0.9F});
    }
    return answer;
  }
};

// Returns an error instead of an empty answer, so a test can tell "the judge failed" from "the
// judge found nothing".
class BrokenJudge final : public core::Judge {
 public:
  std::string model_id() override { return "broken"; }
  core::Result<core::JudgeAnswer, core::JudgeError> judge_chunk(const core::JudgeChunk&) override {
    return core::fail(core::JudgeError{.message = "no reply"});
  }
};

// Records each call as "{model} {floor}", "none" for no floor.
template <class J>
JudgeOpener opener_of(std::vector<std::string>* calls = nullptr) {
  // The lambda keeps only the pointer, so the vector must outlive the opener. std::to_string
  // writes six decimals, so a floor of 0.5 is recorded as "0.500000".
  return [calls](std::string_view model, std::optional<float> floor, judge::SpecSource) -> core::Result<OpenedJudge> {
    if (calls != nullptr) calls->push_back(std::string(model) + " " + (floor ? std::to_string(*floor) : "none"));
    return OpenedJudge{.judge = std::make_unique<J>()};
  };
}

struct CommandRun {
  Outcome outcome;
  std::string out;
  std::string err;
};

// A copy of the test packages as the working folder, user-level configuration
// locations pointed at empty folders, and a temporary folder of its own that
// must stay empty.
class RulesTestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "rules-test-cmd-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so the path is only usable after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    // Tests may delete or add files below this copy without touching the shared test data.
    fs::copy(kData / "packages", work_, fs::copy_options::recursive);
    fs::create_directories(root_ / "tmp");
    set_env("QUORVEL_HOME", (root_ / "user").string());
    set_env("XDG_CONFIG_HOME", (root_ / "user").string());
    set_env("HOME", (root_ / "user").string());
    // Set only after root_ was created in the previous temporary folder; the code under test then
    // sees this inner folder as its temporary location.
    set_env("TMPDIR", (root_ / "tmp").string());
    old_cwd_ = fs::current_path();
    // Relative paths such as "acme" in the tests resolve against the copied packages from here on.
    fs::current_path(work_);
  }

  void TearDown() override {
    // Leaves the working folder before the tree that contains it is removed.
    fs::current_path(old_cwd_);
    for (const auto& [name, value] : saved_env_) {
      // An empty optional records that the variable did not exist, so it is unset again rather
      // than left as an empty string.
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ignored;
    // The error-code overload keeps a failed clean-up from throwing out of the teardown.
    fs::remove_all(root_, ignored);
  }

  void set_env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // Only the first value seen for a name is saved, so overriding it twice still restores the
    // original. The text is copied before setenv, which may invalidate the pointer getenv
    // returned.
    if (!saved_env_.contains(name)) saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }

  // The judge argument has three states: no value means no --judge, an empty string means a bare
  // --judge, and other text is the model spec.
  CommandRun run(const fs::path& path, std::optional<std::string> judge = std::nullopt, bool offline = false,
          ReportStyle style = {}, JudgeOpener opener = opener_of<KeywordJudge>()) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    // The struct borrows both streams as raw pointers, so their owners above must live until the
    // output has been read back.
    const RulesTestIo io{.out = out.get(), .err = err.get(), .style = style, .judge_opener = std::move(opener)};
    Outcome outcome = test_rules(path, judge, offline, work_, io);
    return {std::move(outcome), read_back(out.get()), read_back(err.get())};
  }

  // Has to be called before run(), which passes this same working folder to the command. The
  // temporary stream closes at the end of its statement, so the file is complete by then.
  void write_config(const std::string& json) {
    fs::create_directories(work_ / ".quorvel");
    std::ofstream(work_ / ".quorvel" / "config.json") << json;
  }

  fs::path root_;
  fs::path work_;
  fs::path old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

TEST_F(RulesTestCommand, PackageFolderGoldens) {
  const CommandRun plain = run("acme");
  ASSERT_TRUE(plain.outcome) << plain.outcome.error().message;
  // Failing examples are a normal result with the value 1, not an error, which is why the outcome
  // is checked for success first.
  EXPECT_EQ(*plain.outcome, 1);
  expect_golden("test_acme.txt", plain.out);
  EXPECT_EQ(plain.err, "");

  const CommandRun colored = run("acme", std::nullopt, false, {.color = true});
  ASSERT_TRUE(colored.outcome);
  EXPECT_EQ(*colored.outcome, 1);
  expect_golden("test_acme_color.txt", colored.out);

  // The staging of each rule happens in memory: nothing lands in the
  // temporary folder, also for the file that failed to load.
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(RulesTestCommand, BuiltInPackageFolder) {
  const CommandRun run_result = run(fs::path(QUORVEL_TEST_DATA) / ".." / ".." / ".." / "core" / "builtin");
  ASSERT_TRUE(run_result.outcome) << run_result.outcome.error().message;
  // Two bad examples are shorter than their document metric measures (8
  // sentences, 50 words), so they draw no finding and fail.
  EXPECT_EQ(*run_result.outcome, 1) << run_result.out;
  // The leading blanks and capitals match the example lines only, not the word "failed" in the
  // closing totals.
  EXPECT_EQ(count_of(run_result.out, "  FAIL "), 2U);
  expect_golden("test_builtin.txt", run_result.out);
}

// The text before the slash in each heading is the package name. The folder "loose" falls back to
// "test", "nested/extras" gets "nested" from one level up, and a single file under acme/rules
// still gets "acme".
TEST_F(RulesTestCommand, PackageNameComesFromTheFolderOrTheOneAbove) {
  struct Case {
    const char* name;
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "a loose folder is package test",
       .path = "loose",
       .expected = "test/one\n  pass bad[0]\n  pass good[0]\n\nrules test: 2 passed, 0 failed, 0 skipped\n"},
      {.name = "the manifest one folder up",
       .path = "nested/extras",
       .expected = "nested/two\n  pass bad[0]\n  pass good[0]\n\nrules test: 2 passed, 0 failed, 0 skipped\n"},
      {.name = "one file inside a package",
       .path = "acme/rules/filler-words.md",
       .expected = "acme/filler-words\n  pass bad[0]\n  pass good[0]\n  pass bad[1]\n  pass good[1]\n\n"
                   "rules test: 4 passed, 0 failed, 0 skipped\n"},
      {.name = "a file outside the rules folder still finds the manifest beside it",
       .path = "acme/stray.md",
       .expected = "acme/stray\n  skip examples (rule declares no examples)\n\n"
                   "rules test: 0 passed, 0 failed, 1 skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun result = run(c.path);
    ASSERT_TRUE(result.outcome) << result.outcome.error().message;
    // Skipped examples do not count against the run: the stray file yields 0 passed, 0 failed, 1
    // skipped and still returns 0.
    EXPECT_EQ(*result.outcome, 0);
    EXPECT_EQ(result.out, c.expected);
  }
}

TEST_F(RulesTestCommand, ErrorsBeforeTheFirstRule) {
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> judge;
    std::string message;
  };
  fs::create_directories(work_ / "empty");
  const Case cases[] = {
      {.name = "upper-case extension", .path = "odd/rule.MD", .message = "no rule files found in odd/rule.MD"},
      {.name = "another extension", .path = "odd/rule.txt", .message = "no rule files found in odd/rule.txt"},
      {.name = "missing path",
       .path = "missing/rule.md",
       .message = "failed to read missing/rule.md: no such file or directory"},
      {.name = "folder without rule files", .path = "notes", .message = "no rule files found in notes"},
      {.name = "folder with no files at all", .path = "empty", .message = "no rule files found in empty"},
      {.name = "bare --judge without a configured model",
       .path = "acme",
       .judge = "",
       .message = "the judge needs an AI model but none is configured — run `quorvel init` to choose one "
                  "(hosted providers recommended), or pass an explicit --judge=<spec> (e.g. "
                  "--judge=anthropic:<model>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that leave out the judge pass no value, while the last one passes an empty string and
    // so asks for the configured model. None exists, because the fixture redirects the user-level
    // locations and this test writes no configuration.
    const CommandRun result = run(c.path, c.judge);
    ASSERT_FALSE(result.outcome);
    EXPECT_EQ(result.outcome.error().message, c.message);
    // The error must arrive before any rule heading is printed, so a failed command leaves no
    // partial report.
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(RulesTestCommand, PackageFolderListsOnlyItsRulesFolder) {
  // With the manifest gone, the folder itself is listed: stray.md only.
  fs::remove(work_ / "acme" / "style.yaml");
  // Without the manifest the package name also falls back, so the heading reads "test/stray"
  // instead of "acme/stray".
  const CommandRun result = run("acme");
  ASSERT_TRUE(result.outcome);
  EXPECT_EQ(result.out, "test/stray\n  skip examples (rule declares no examples)\n\n"
                        "rules test: 0 passed, 0 failed, 1 skipped\n");
}

TEST_F(RulesTestCommand, BrokenConfigurationFailsTheCommand) {
  // Well-formed JSON with the wrong type: a number where the judge settings should be an object.
  // The command must fail even though no judge was requested, so configuration is read regardless.
  write_config("{\"judge\": 1}");
  const CommandRun result = run("loose");
  ASSERT_FALSE(result.outcome);
  EXPECT_TRUE(result.outcome.error().message.starts_with((work_ / ".quorvel" / "config.json").string() +
                                                         ": invalid config: "))
      << result.outcome.error().message;
}

TEST_F(RulesTestCommand, InferentialExamplesSkipWithoutAJudge) {
  std::vector<std::string> opened;
  // The offline pass also names a judge, proving that offline wins over an explicit spec. Both
  // passes must print the same six skips.
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "no --judge");
    const std::optional<std::string> judge = offline ? std::optional<std::string>("fake:m") : std::nullopt;
    const CommandRun result = run("acme/rules/vague-filler.md", judge, offline, {}, opener_of<KeywordJudge>(&opened));
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(*result.outcome, 0);
    EXPECT_EQ(result.out,
              "acme/vague-filler\n"
              "  skip flag[0] (inferential; run with --judge)\n  skip flag[1] (inferential; run with --judge)\n"
              "  skip flag[2] (inferential; run with --judge)\n  skip pass[0] (inferential; run with --judge)\n"
              "  skip pass[1] (inferential; run with --judge)\n  skip pass[2] (inferential; run with --judge)\n"
              "\nrules test: 0 passed, 0 failed, 6 skipped\n");
  }
  // The vector is shared by both passes, so being empty here shows that neither of them called the
  // opener.
  EXPECT_TRUE(opened.empty());
}

TEST_F(RulesTestCommand, JudgedExamples) {
  write_config(R"({"judge": {"model": "fake:configured", "floor": 0.5}})");
  std::vector<std::string> models;
  // A bare --judge takes the configured model.
  const CommandRun judged = run("acme", "", false, {}, opener_of<KeywordJudge>(&models));
  ASSERT_TRUE(judged.outcome) << judged.outcome.error().message;
  EXPECT_EQ(*judged.outcome, 1);
  expect_golden("test_acme_judged.txt", judged.out);
  // A single entry means one opening served the whole package, with both the model and the floor
  // taken from the configuration.
  EXPECT_EQ(models, std::vector<std::string>{"fake:configured 0.500000"});

  // A judge that fails every chunk gives no verdict either way.
  const CommandRun failing = run("acme/rules/vague-filler.md", "fake:m", false, {}, opener_of<BrokenJudge>());
  ASSERT_TRUE(failing.outcome);
  EXPECT_EQ(*failing.outcome, 0);
  // Each of the six examples is one chunk, and each becomes a skip. None is counted as failed, so
  // the outcome above stays 0.
  EXPECT_EQ(count_of(failing.out, " (judge failed on 1 of 1 chunks)\n"), 6U) << failing.out;
  EXPECT_TRUE(failing.out.ends_with("rules test: 0 passed, 0 failed, 6 skipped\n"));
}

TEST_F(RulesTestCommand, JudgeThatCannotOpenIsTriedOnceAndWarnsOnce) {
  int attempts = 0;
  const JudgeOpener refusing = [&](std::string_view, std::optional<float>, judge::SpecSource) -> core::Result<OpenedJudge> {
    ++attempts;
    return core::fail_message("no model access in this build");
  };
  const CommandRun result = run("judged", "local", false, {}, refusing);
  ASSERT_TRUE(result.outcome);
  EXPECT_EQ(*result.outcome, 0);
  EXPECT_EQ(attempts, 1);
  // Twelve skipped examples against one attempt: the refusal is remembered across rules, with
  // test/first and test/second both reported.
  EXPECT_EQ(count_of(result.out, " (judge unavailable)\n"), 12U);
  EXPECT_TRUE(result.out.starts_with("test/first\n  skip flag[0] (judge unavailable)\n"));
  EXPECT_NE(result.out.find("\ntest/second\n"), std::string::npos);
  // The local-model note comes first, then the warning, once.
  EXPECT_TRUE(result.err.starts_with("quorvel: note: local is a local model — ")) << result.err;
  EXPECT_TRUE(result.err.ends_with(
      "\nquorvel: warning: judge unavailable (no model access in this build); skipping inferential examples\n"))
      << result.err;
}

TEST_F(RulesTestCommand, JudgeIsNotOpenedWithoutAnInferentialRule) {
  int attempts = 0;
  const JudgeOpener counting = [&](std::string_view, std::optional<float>, judge::SpecSource) -> core::Result<OpenedJudge> {
    ++attempts;
    return core::fail_message("unused");
  };
  const CommandRun result = run("loose", "fake:m", false, {}, counting);
  ASSERT_TRUE(result.outcome);
  // The opener is called lazily, so naming a model costs nothing when no rule needs it; the error
  // stream stays empty as well.
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(RulesTestCommand, OutputThatCannotBeWrittenIsAFailure) {
  // A stream opened for reading rejects writes, which simulates a broken standard output. The test
  // calls test_rules directly because run() supplies its own writable streams.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> read_only(std::fopen("/dev/null", "r"), &std::fclose);
  ASSERT_NE(read_only, nullptr);
  const RulesTestIo io{.out = read_only.get(), .err = stderr};
  Outcome outcome = test_rules("loose", std::nullopt, false, work_, io);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().message.starts_with("failed to write stdout: ")) << outcome.error().message;
}

// Three reports share one stream, so their lines appear in call order, while each keeps its own
// tally.
TEST(ExampleLines, FormatsAndCounts) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  TestReport report{.out = out.get()};
  report_example_outcome(report, "bad[0]", ExamplePass{});
  report_example_outcome(report, "good[0]", ExampleFail{"expected no p/x finding, got 2"});
  report_example_outcome(report, "flag[1]", ExampleSkip{"judge unavailable"});
  TestReport colored{.out = out.get(), .style = {.color = true}};
  report_example_outcome(colored, "bad[1]", ExamplePass{});
  report_example_outcome(colored, "load", ExampleFail{"x.md: broken"});
  report_example_outcome(colored, "examples", ExampleSkip{"rule declares no examples"});
  TestReport escaped{.out = out.get(), .style = {.escape_controls = true}};
  report_example_outcome(escaped, "load", ExampleFail{"x\x1b]0;title\x07.md: broken"});
  EXPECT_EQ(read_back(out.get()),
            "  pass bad[0]\n"
            "  FAIL good[0] — expected no p/x finding, got 2\n"
            "  skip flag[1] (judge unavailable)\n"
            "  \x1b[32mpass\x1b[0m bad[1]\n"
            "  \x1b[31mFAIL\x1b[0m load — x.md: broken\n"
            "  \x1b[33mskip\x1b[0m examples (rule declares no examples)\n"
            "  FAIL load — x\\u{1b}]0;title\\u{7}.md: broken\n");
  EXPECT_EQ(report.tally, (TestTally{.passed = 1, .failed = 1, .skipped = 1}));
  EXPECT_EQ(colored.tally, (TestTally{.passed = 1, .failed = 1, .skipped = 1}));
}

// Only the last extension counts, and case matters: "a.b.md" is accepted, "rule.md.txt" is not. A
// bare ".md" is a file name with no extension, as std::filesystem also sees it.
TEST(RuleFilePath, ExtensionIsExactlyMd) {
  EXPECT_TRUE(is_rule_file_path("rules/a.md"));
  EXPECT_TRUE(is_rule_file_path("a.b.md"));
  EXPECT_FALSE(is_rule_file_path("rule.MD"));
  EXPECT_FALSE(is_rule_file_path("rule.md.txt"));
  EXPECT_FALSE(is_rule_file_path(".md"));
  EXPECT_FALSE(is_rule_file_path("md"));
}

}  // namespace
}  // namespace quorvel::cli
