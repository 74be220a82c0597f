/*
 * Checks the parts the lint flow is built from: the exit decision, reading a document, gathering
 * rules, turning a request into options, and running the lint with or without a judge. File tests
 * share TempFolder, which gives each a new folder and can write small rule packages into it. The
 * judged tests pass in a CountingJudge, so they need no model and can decide whether its calls
 * fail. Results without a judge are compared with what core::lint_text gives for the same text, so
 * the flow may add warnings but not change the findings.
 */
#include "flow/lint_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/builtin_package.h"
#include "core/lint.h"
#include "flow/lint_flow.h"
#include "flow/rule_registry.h"
#include "flow/warning_limit.h"

namespace quorvel::flow {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

core::Finding finding_of(core::Severity severity) {
  return core::Finding{.rule_id = "core/x", .severity = severity};
}

// The findings carry just a rule and a severity, which is enough for tests about counts.
core::LintResult result_with(int errors, int warnings, int suggestions) {
  core::LintResult result;
  for (int i = 0; i < errors; ++i) result.findings.push_back(finding_of(core::Severity::Error));
  for (int i = 0; i < warnings; ++i) result.findings.push_back(finding_of(core::Severity::Warning));
  for (int i = 0; i < suggestions; ++i) result.findings.push_back(finding_of(core::Severity::Suggestion));
  return result;
}

// Fails on an error or when the warnings exceed the limit; suggestions do not count. With 1.5 two
// warnings fail, and with 1E+1 ten pass because ten is not more than ten. 1e400 is too large for a
// double and acts as infinity, and a comparison with NaN is false, so neither sets a limit. A text
// that is not a number sets none either, though errors still fail.
TEST(ShouldFail, ErrorsAlwaysFailAndWarningsAreComparedWithTheLimit) {
  struct Case {
    const char* max_warnings;
    int errors = 0;
    int warnings = 0;
    int suggestions = 0;
    // Has no default, unlike the counts, so each row is expected to state its outcome.
    bool fails;
  } cases[] = {
      {.max_warnings = "inf", .errors = 1, .fails = true},
      {.max_warnings = "inf", .warnings = 1000, .fails = false},
      {.max_warnings = "2", .warnings = 3, .fails = true},
      {.max_warnings = "2", .warnings = 2, .suggestions = 9, .fails = false},
      {.max_warnings = "abc", .warnings = 50, .fails = false},
      {.max_warnings = "abc", .errors = 1, .fails = true},
      {.max_warnings = "0", .warnings = 1, .fails = true},
      {.max_warnings = "0", .suggestions = 4, .fails = false},
      {.max_warnings = "1.5", .warnings = 2, .fails = true},
      {.max_warnings = "+1.", .warnings = 2, .fails = true},
      {.max_warnings = ".5", .warnings = 1, .fails = true},
      {.max_warnings = "1e0", .warnings = 2, .fails = true},
      {.max_warnings = "1E+1", .warnings = 10, .fails = false},
      {.max_warnings = "-1", .fails = true},  // no warning at all is still more than -1
      {.max_warnings = "-0", .fails = false},
      {.max_warnings = "INF", .warnings = 10, .fails = false},
      {.max_warnings = "Infinity", .warnings = 10, .fails = false},
      {.max_warnings = "-inf", .fails = true},
      {.max_warnings = "NaN", .warnings = 10, .fails = false},
      {.max_warnings = "1e400", .warnings = 10, .fails = false},
      // Texts a C library reader would take but a whole-text decimal reading does not.
      {.max_warnings = "0x1", .warnings = 2, .fails = false},
      {.max_warnings = " 1", .warnings = 2, .fails = false},
      {.max_warnings = "1 ", .warnings = 2, .fails = false},
      {.max_warnings = "1abc", .warnings = 2, .fails = false},
      {.max_warnings = "infinit", .warnings = 2, .fails = false},
      {.max_warnings = "1e", .warnings = 2, .fails = false},
      {.max_warnings = ".", .warnings = 2, .fails = false},
      {.max_warnings = "", .warnings = 2, .fails = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--max-warnings '") + c.max_warnings + "'");
    EXPECT_EQ(should_fail(result_with(c.errors, c.warnings, c.suggestions), c.max_warnings), c.fails);
  }
}

// Being a number and setting a limit are separate questions. The text inf is a number but gives no
// limit, just as abc does, so a caller that wants to report a bad value must ask
// max_warnings_is_number.
TEST(ShouldFail, OnlyTheNumberTextsCountAsNumbers) {
  for (const char* number : {"inf", "2", "-3.5e2", "nan", "+Infinity", "007"}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(max_warnings_is_number(number));
  }
  for (const char* text : {"abc", "0x10", "1_000", "2 ", "", "+", "e5", "--1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(max_warnings_is_number(text));
    EXPECT_EQ(max_warnings_limit(text), std::nullopt);
  }
  EXPECT_EQ(max_warnings_limit("inf"), std::nullopt);
  EXPECT_EQ(max_warnings_limit("12"), 12.0);
}

TEST(HasExtension, LastDotOfLastComponentIgnoringAsciiCase) {
  // Only the last component counts, and a slash at the end is ignored, so folder/notes.md/ has the
  // extension while dir.md/notes has not. A dot at the start of a name begins no extension, so .md
  // has none; in ..md the second dot does begin one.
  struct Case {
    const char* path;
    const char* extension;
    bool expected;
  } cases[] = {
      {"REPORT.MD", "md", true},      {"memo.DOCX", "docx", true}, {"notes.Md", "md", true},
      {".md", "md", false},           {"dir/.md", "md", false},    {"dir.md/notes", "md", false},
      {"archive.tar.md", "md", true}, {"notes.markdown", "md", false}, {"notes.md.txt", "md", false},
      {"folder/notes.md/", "md", true}, {"notes", "md", false},    {"..", "md", false},
      {"..md", "md", true},           {"-", "md", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_extension(c.path, c.extension), c.expected);
  }
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("quorvel-lint-input-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an interrupted run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(const fs::path& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // Binary mode writes the bytes unchanged, which the size check and the invalid UTF-8 test
    // depend on; the stream closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A package folder holding one phrase rule named `rule`.
  fs::path write_package(const fs::path& relative, const std::string& name, const std::string& rule) {
    // The package name and the rule name together form the id that tests look for, such as
    // alpha/widgets.
    write(relative / "style.yaml", "name: " + name + "\nversion: 0.1.0\ndescription: Test rules.\n");
    write(relative / "rules" / (rule + ".md"),
          "---\nid: " + rule +
              "\nengine: phrase\nseverity: warning\ndescription: \"Flags widgets.\"\n"
              "message: \"Avoid widgets.\"\npatterns:\n  - pattern: 'widget'\n---\n");
    // Returns the folder, not a file in it, because rule folders are what build_rule_registry
    // takes.
    return root_ / relative;
  }

  fs::path root_;
};

using ReadLintInput = TempFolder;

// ReadLintInput is another name for TempFolder, which gives these tests a suite name of their own
// with the same setup.
TEST_F(ReadLintInput, FilesAreReadWholeWithTheirKindFromTheExtension) {
  const fs::path markdown = write("REPORT.MD", "# Title\n\nBody.\n");
  auto input = read_lint_input(markdown.string());
  ASSERT_TRUE(input) << input.error().message;
  // The stamp of the file as read, which --fix checks before it writes.
  ASSERT_TRUE(input->stamp);
  // The text is 15 bytes: 7 for the title, 2 line feeds, 5 for the body and 1 more line feed.
  EXPECT_EQ(input->stamp->size, 15u);
  struct stat info {};
  ASSERT_EQ(::stat(markdown.c_str(), &info), 0);
  EXPECT_EQ(input->stamp->inode, static_cast<std::uint64_t>(info.st_ino));
  // The stamp differs from run to run, so it is checked above and then dropped to compare the rest
  // as a whole.
  input->stamp.reset();
  EXPECT_EQ(*input, (LintInput{.text = "# Title\n\nBody.\n", .is_markdown = true}));

  const fs::path plain = write("notes.txt", "");
  input = read_lint_input(plain.string());
  ASSERT_TRUE(input) << input.error().message;
  input->stamp.reset();
  // An empty file is valid input and gives the same as a default LintInput, apart from the stamp.
  EXPECT_EQ(*input, LintInput{});
}

TEST_F(ReadLintInput, FailuresNameTheFileAsTyped) {
  const std::string missing = (root_ / "missing.txt").string();
  auto input = read_lint_input(missing);
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message, "failed to read " + missing + ": No such file or directory");

  // The byte E9 would begin a longer sequence in UTF-8, but a line feed follows, so the file
  // cannot be decoded.
  const std::string binary = write("latin1.txt", "caf\xE9\n").string();
  input = read_lint_input(binary);
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message, "failed to read " + binary + ": stream did not contain valid UTF-8");

  input = read_lint_input(root_.string());
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message, "failed to read " + root_.string() + ": Is a directory");

  // Any case of the extension goes to the Word reader, which refuses a non-ZIP file.
  const std::string docx = write("memo.DOCX", "plain text, not a package").string();
  input = read_lint_input(docx);
  ASSERT_FALSE(input);
  EXPECT_THAT(input.error().message, HasSubstr("failed to read " + docx + ": not a valid .docx (zip) file"));
}

using BuildRuleRegistry = TempFolder;

std::vector<std::string> rule_ids(const core::RuleRegistry& registry) {
  std::vector<std::string> ids;
  // Keeps the order of the registry, which the tests below rely on to see which source came first.
  for (const auto& entry : registry.entries) ids.push_back(entry.rule.id);
  return ids;
}

TEST_F(BuildRuleRegistry, BuiltInsThenConfiguredFoldersThenCommandLineFolders) {
  write_package("project/rules-a", "alpha", "widgets");
  const fs::path extra = write_package("extra", "beta", "gadgets");
  core::LintOptions file_options;
  file_options.rule_dirs = std::vector<std::string>{"rules-a"};  // relative to the configuration folder

  auto registry = build_rule_registry(file_options, root_ / "project", {extra});
  ASSERT_TRUE(registry) << registry.error().message;
  const std::vector<std::string> ids = rule_ids(registry->registry);
  // The count is taken from the package itself, so adding a built-in rule does not break the
  // positions below.
  const std::size_t builtin_count = core::load_builtin_package().entries.size();
  ASSERT_EQ(ids.size(), builtin_count + 2);
  EXPECT_EQ(ids[builtin_count], "alpha/widgets");
  EXPECT_EQ(ids[builtin_count + 1], "beta/gadgets");

  // Without a configuration folder a relative entry is taken from the working folder.
  const fs::path previous = fs::current_path();
  fs::current_path(root_ / "project");
  registry = build_rule_registry(file_options, std::nullopt, {});
  // The working folder belongs to the whole process. It is put back before the first assertion,
  // because a failing one would leave later tests in a folder that TearDown removes.
  fs::current_path(previous);
  ASSERT_TRUE(registry) << registry.error().message;
  EXPECT_EQ(rule_ids(registry->registry).back(), "alpha/widgets");
}

TEST_F(BuildRuleRegistry, TheFirstFolderThatFailsEndsTheBuild) {
  const fs::path first = write_package("one", "same", "widgets");
  const fs::path second = write_package("two", "same", "widgets");
  // Both packages are called same and hold a rule called widgets, so the second folder brings an
  // id that is already taken.
  auto registry = build_rule_registry({}, std::nullopt, {first, second});
  ASSERT_FALSE(registry);
  EXPECT_THAT(registry.error().message, HasSubstr("duplicate rule id \"same/widgets\""));

  // The valid folder after the missing one does not rescue the build, and the message names the
  // missing one.
  registry = build_rule_registry({}, std::nullopt, {root_ / "absent", second});
  ASSERT_FALSE(registry);
  EXPECT_THAT(registry.error().message, HasSubstr((root_ / "absent").string()));
}

TEST(CommandLineOptions, OnlyRulesDisableAndMarkdown) {
  LintRequest request;
  // The judge and the rule folders are set as well but must not appear in the options, since other
  // parts of the flow take them from the request.
  request.enable = std::vector<std::string>{"a", "b"};
  request.judge = "anthropic:m";
  request.rule_dirs = {"x"};
  core::LintOptions expected;
  expected.enable = std::vector<std::string>{"a", "b"};
  // False is a value of its own here: it is passed on, whereas an empty optional leaves the
  // setting open, as the last check shows.
  expected.markdown = false;
  EXPECT_EQ(command_line_options(request, false), expected);
  EXPECT_EQ(command_line_options(LintRequest{}, std::nullopt), core::LintOptions{});
}

TEST(LintInput, WithoutAModelTheCallbacksAreNeverCalled) {
  const core::RuleRegistry registry = core::load_builtin_package();
  const std::string text = "Pursuant to the agreement, the fee is due.\n";
  int progress_calls = 0;
  int finish_calls = 0;
  const core::LintResult result = lint_input(
      text, {}, registry, std::nullopt, [&](std::uint64_t, std::uint64_t) { ++progress_calls; },
      [&] { ++finish_calls; });
  // Without a model the flow must add nothing to what the core returns.
  EXPECT_EQ(result, core::lint_text(text, {}, registry));
  EXPECT_EQ(progress_calls, 0);
  // Finish belongs to a lint for which a model was chosen; the next test expects one call even
  // though its judge cannot be built.
  EXPECT_EQ(finish_calls, 0);
}

TEST(LintInput, AJudgeThatCannotBeBuiltWarnsOnceAndRunsTheLocalTiers) {
  const core::RuleRegistry registry = core::load_builtin_package();
  const std::string text = "Pursuant to the agreement, the fee is due.\n";
  int finish_calls = 0;
  ::testing::internal::CaptureStderr();
  const core::LintResult result =
      lint_input(text, {}, registry, std::string("foundry:"), [](std::uint64_t, std::uint64_t) {},
                 [&] { ++finish_calls; });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the flow prints nothing";
  core::LintResult expected = core::lint_text(text, {}, registry);
  // The flow's own warning goes in front of the core's, and the rest of the result stays the same
  // as without a judge.
  expected.warnings.insert(expected.warnings.begin(),
                           core::warning("judge unavailable (foundry model must be \"foundry:<deployment>\"); "
                                         "running tiers 1-2 only"));
  EXPECT_EQ(result, expected);
  EXPECT_EQ(finish_calls, 1);
}

// Answers every chunk with `answer`, or fails every call when `fails`.
class CountingJudge final : public core::Judge {
 public:
  explicit CountingJudge(bool fails, core::JudgeAnswer answer = {}) : fails_(fails), answer_(std::move(answer)) {}
  std::string model_id() override { return "counting"; }
  core::Result<core::JudgeAnswer, core::JudgeError> judge_chunk(const core::JudgeChunk& chunk) override {
    // Counted before the failure is returned, so failed attempts and retries are included.
    ++calls;
    if (fails_) return core::fail(core::JudgeError{.message = "offline"});
    core::JudgeAnswer answer = answer_;
    // The finding takes the first rule of the chunk, so it names a rule the judge was asked about;
    // a chunk must therefore hold at least one rule.
    for (auto& finding : answer) finding.rule = chunk.rule_ids.front();
    return answer;
  }
  int calls = 0;

 private:
  bool fails_;
  core::JudgeAnswer answer_;
};

// The judged lint of one hedged sentence; `finish` counts its calls.
struct JudgedRun {
  core::LintResult result;
  int finish_calls = 0;
  // Pairs of chunks done and chunks in total, in the order they were reported.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

JudgedRun run_judged(core::Judge& judge) {
  const core::RuleRegistry registry = core::load_builtin_package();
  JudgedRun run;
  // The judge is handed in directly, so neither a model spec nor credentials play a part.
  run.result = lint_with_judge(
      "It might be said that the contract is, in some sense, ambiguous.\n", {}, registry, judge, nullptr,
      [&](std::uint64_t done, std::uint64_t total) { run.progress.emplace_back(done, total); },
      [&] { ++run.finish_calls; });
  return run;
}

TEST(LintWithJudge, FailedChunksAreCountedInOneWarningAfterTheFinish) {
  CountingJudge judge(/*fails=*/true);
  const JudgedRun run = run_judged(judge);
  // Ends the test if there is no judge report, because the next line reads from it.
  ASSERT_TRUE(run.result.judge);
  const std::uint64_t chunks = run.result.judge->chunks;
  // With no chunks the checks below would hold without the judge having been asked.
  ASSERT_GT(chunks, 0u);
  EXPECT_EQ(run.result.judge->chunks_failed, chunks);
  // Each chunk is tried twice, so three chunks, for example, would give six calls.
  EXPECT_EQ(judge.calls, static_cast<int>(2 * chunks));  // one retry per chunk
  EXPECT_EQ(run.finish_calls, 1);
  EXPECT_EQ(run.result.warnings,
            (core::Warnings{core::warning(fmt::format(
                "judge failed on {} of {} chunks; those chunks used tiers 1-2 only", chunks, chunks))}));
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.front(), std::make_pair(std::uint64_t{0}, chunks));
  // Progress reaches the total although each chunk failed, so a failed chunk counts as done.
  EXPECT_EQ(run.progress.back(), std::make_pair(chunks, chunks));
}

TEST(LintWithJudge, AnAnsweringJudgeAddsItsFindingsAndNoWarning) {
  // The quote is copied word for word from the sentence in run_judged.
  CountingJudge judge(/*fails=*/false, {{.quote = "It might be said", .explanation = "no reason given",
                                         .confidence = 0.9F}});
  const JudgedRun run = run_judged(judge);
  ASSERT_TRUE(run.result.judge);
  EXPECT_EQ(run.result.judge->chunks_failed, 0u);
  EXPECT_EQ(run.finish_calls, 1);
  EXPECT_EQ(run.result.warnings, core::Warnings{});
  // Counts by tier, since the local rules may flag the same sentence and their findings would hide
  // a missing judge.
  const auto judged = std::count_if(run.result.findings.begin(), run.result.findings.end(),
                                    [](const core::Finding& f) { return f.tier == core::Tier::Inferential; });
  EXPECT_GT(judged, 0);
}

TEST(LintInput, CoreWarningsComeBackInTheResult) {
  const core::RuleRegistry registry = core::load_builtin_package();
  core::LintOptions options;
  options.enable = std::vector<std::string>{"no-such-rule", "no-legalese"};
  // The empty callbacks are allowed here, as no model is given. The unknown rule name brings a
  // warning, not a failure, and the known one beside it brings none.
  const core::LintResult result = lint_input("Text.\n", options, registry, std::nullopt, {}, {});
  EXPECT_EQ(result.warnings, (core::Warnings{core::warning("no rule named no-such-rule; ignored")}));
}

}  // namespace
}  // namespace quorvel::flow
