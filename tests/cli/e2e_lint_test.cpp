// The lint command end to end: Markdown mode, the warning limit, quiet
// output, fixes and diffs, the judge fallback and configuration layers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;

using LintCommandEndToEnd = EndToEnd;

// The same fenced text is linted under different names and options. A count of 0 means that the
// fence was recognised and its content skipped; 1 means that the text was read as plain
// paragraphs.
TEST_F(LintCommandEndToEnd, MarkdownModeComesFromTheExtensionForFilesAndTheConfigurationForStdin) {
  // Inside a fence only in Markdown mode; plain text sees a paragraph.
  const std::string fenced = "```\nPursuant to the plan.\n```\n";
  // The upper-case extension checks that .MD selects Markdown mode just as .md would.
  write("REPORT.MD", fenced);
  write("report.txt", fenced);
  // With a single rule enabled, each count depends on the fenced sentence alone.
  const std::vector<std::string> json = {"--format", "json", "--rules", "no-legalese"};
  // Takes the arguments by value so that the shared JSON options can be appended for each call.
  // The exit code is 0 with or without the finding, which is a warning or less.
  auto lint = [&](std::vector<std::string> args, const std::string& stdin_text = "") {
    args.insert(args.end(), json.begin(), json.end());
    RunResult result = run(args, {.stdin_text = stdin_text});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return diagnostic_count(result.out);
  };
  EXPECT_EQ(lint({"REPORT.MD"}), 0u);
  EXPECT_EQ(lint({"report.txt"}), 1u);
  EXPECT_EQ(lint({"report.txt", "--markdown"}), 0u);
  // Standard input has no extension to go by, so it is plain text until the option or the
  // configuration says otherwise.
  EXPECT_EQ(lint({"-"}, fenced), 1u);
  EXPECT_EQ(lint({"-", "--markdown"}, fenced), 0u);

  write(".quorvel/config.json", R"({"markdown": true})");
  EXPECT_EQ(lint({"-"}, fenced), 0u);
  EXPECT_EQ(lint({"report.txt"}), 1u);  // the key does not reach files
}

TEST_F(LintCommandEndToEnd, MaxWarningsComparesTheWarningCount) {
  write("memo.txt", kTwoWarnings);
  // The run fails when the count is greater than the limit, not when it equals it: 2 warnings pass
  // a limit of 2 and fail a limit of 1. The limit keeps its fraction, since 2 exceeds 1.5, where
  // rounding up to 2 would let the run pass. A value that is no number sets no limit and leaves a
  // warning on standard error.
  struct Case {
    const char* max_warnings;
    int exit_code;
    const char* err;
  } cases[] = {
      {"inf", 0, ""},
      {"2", 0, ""},
      {"1", 1, ""},
      {"1.5", 1, ""},
      {"abc", 0, "quorvel: warning: --max-warnings abc is not a number; no warning limit applies\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_warnings);
    RunResult result = run({"memo.txt", "--format", "json", "--max-warnings", c.max_warnings});
    EXPECT_EQ(diagnostic_count(result.out), 2u);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
  }
  write("error.txt", kOneError);
  // An error fails the run by itself, however far the warning count is below the limit.
  EXPECT_EQ(run({"error.txt", "--max-warnings", "100"}).exit_code, 1);
}

TEST_F(LintCommandEndToEnd, QuietSilencesEverythingButJson) {
  write("memo.txt", kOneWarning);
  RunResult json = run({"memo.txt", "--quiet", "--format", "json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(diagnostic_count(json.out), 1u);
  // The report ends with a newline even under --quiet, so it is a complete text line for whatever
  // reads it.
  EXPECT_EQ(json.out.back(), '\n');

  // The finding is still there in each of these runs; only its output is dropped.
  for (const char* format : {"pretty", "full", "prompt"}) {
    SCOPED_TRACE(format);
    RunResult quiet = run({"memo.txt", "--quiet", "--format", format});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
  }
}

TEST_F(LintCommandEndToEnd, APromptWithoutFindingsIsANoteOnStandardError) {
  write("clean.txt", "The tenant pays rent on the first day of each month.\n");
  // The note appears with --quiet as well. Standard output stays empty both times, so a prompt
  // redirected to a file never contains the note.
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
    std::vector<std::string> args = {"clean.txt", "--format", "prompt"};
    if (quiet) args.push_back("--quiet");
    RunResult result = run(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "no issues found; no prompt generated\n");
  }
  // With findings the brief goes to standard output as it is, naming the file.
  write("memo.txt", kOneWarning);
  RunResult brief = run({"memo.txt", "--format", "prompt"});
  EXPECT_EQ(brief.exit_code, 0);
  EXPECT_EQ(brief.err, "");
  EXPECT_THAT(brief.out, StartsWith("Revise the document at `memo.txt`."));
}

TEST_F(LintCommandEndToEnd, FixRewritesTheFileInPlaceKeepingItsMode) {
  const fs::path memo = write("memo.txt", kOneWarning);
  // Mode 0640 differs from the 0600 or 0644 that a newly created file commonly gets, so a fix that
  // replaced the file without copying its mode would show.
  fs::permissions(memo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  RunResult fixed = run({"memo.txt", "--fix", "--quiet", "--diff"});
  EXPECT_EQ(fixed.exit_code, 0);
  EXPECT_EQ(fixed.out, "");  // --quiet silences the diff too
  // The count of fixes goes to standard error and is not silenced by --quiet.
  EXPECT_EQ(fixed.err, "Applied 1 fix to memo.txt\n");
  EXPECT_EQ(read_file(memo), "Under the agreement, the fee is due.\n");
  // The mask leaves only the read, write and execute bits to compare.
  EXPECT_EQ(fs::status(memo).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Nothing left to fix: the file is not rewritten.
  const auto before = fs::last_write_time(memo);
  RunResult again = run({"memo.txt", "--fix", "--quiet"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "Applied 0 fixes to memo.txt\n");
  // An equal modification time shows that the file was left alone; comparing the contents could
  // not tell that from a rewrite with the same bytes.
  EXPECT_EQ(fs::last_write_time(memo), before);
}

TEST_F(LintCommandEndToEnd, DiffFollowsTheReportAndShowsTheTextAsRead) {
  const fs::path memo = write("memo.txt", kOneWarning);
  // --fix changes the file in the same run, yet the removed line must still be the old wording.
  // The diff therefore has to use the text as it was read, not the file as it is afterwards.
  RunResult diff = run({"memo.txt", "--format", "full", "--diff", "--fix"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_THAT(diff.out, EndsWith("\n- Pursuant to the agreement, the fee is due.\n"
                                          "+ Under the agreement, the fee is due.\n"));
  EXPECT_THAT(diff.out, StartsWith("1:1 "));  // the full report comes first
  EXPECT_EQ(read_file(memo), "Under the agreement, the fee is due.\n");

  // The file is already fixed by now, so there is no diff to show: --quiet prints nothing, and
  // without it the run says so after the report.
  RunResult nothing = run({"memo.txt", "--diff", "--quiet"});
  EXPECT_EQ(nothing.out, "");
  RunResult none = run({"memo.txt", "--diff", "--format", "full"});
  EXPECT_THAT(none.out, EndsWith("no applicable fixes\n"));
}

TEST_F(LintCommandEndToEnd, AJudgeThatCannotBeBuiltDegradesToTheLocalTiers) {
  write("memo.txt", kOneWarning);
  // The model is named but no key is passed. The local finding is still reported and the exit code
  // stays 0, with the reason given in the warning.
  RunResult result = run({"memo.txt", "--judge=anthropic:some-model", "--format", "json"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(diagnostic_count(result.out), 1u);
  EXPECT_EQ(result.err,
            "quorvel: warning: judge unavailable (ANTHROPIC_API_KEY must be set (or stored via `quorvel init`) "
            "for anthropic:<model> backends); running tiers 1-2 only\n");

  // Asking for a judge with no model named anywhere is refused with exit code 2 instead of falling
  // back to the local tiers.
  RunResult no_model = run({"memo.txt", "--judge"});
  EXPECT_EQ(no_model.exit_code, 2);
  EXPECT_THAT(no_model.err, StartsWith("quorvel: the judge needs an AI model but none is configured"));
}

// The layers pile up during the test, as no file is removed between runs. The severity of the one
// finding shows which layer won: error from the user's file, then suggestion once the project's
// file is there too.
TEST_F(LintCommandEndToEnd, ConfigurationLayersReachTheReport) {
  write("memo.txt", kOneWarning);
  const std::vector<std::string> json = {"memo.txt", "--format", "json"};
  // The user layer lives in the isolated home folder.
  write_file(root_ / "home" / ".quorvel" / "config.json", R"({"severity": {"no-legalese": "error"}})");
  RunResult user = run(json);
  // Raised from warning to error by the configuration, the same finding now fails the run.
  EXPECT_EQ(user.exit_code, 1);
  EXPECT_EQ(first_severity(user.out), "error");

  write(".quorvel/config.json", R"({"severity": {"no-legalese": "suggestion"}, "disable": ["oxford-comma"]})");
  RunResult project = run(json);
  // The user's file still says error, so exit code 0 shows that the project's value takes
  // precedence.
  EXPECT_EQ(project.exit_code, 0);
  EXPECT_EQ(first_severity(project.out), "suggestion");

  // Both project files in one folder: the older one is named and never read.
  write("quorvel.config.json", "not json at all");
  RunResult both = run(json);
  EXPECT_EQ(both.exit_code, 0);
  const std::string newer = (work() / ".quorvel" / "config.json").string();
  // This is the whole of standard error, so the invalid content of the older file has caused no
  // message of its own.
  EXPECT_EQ(both.err, "quorvel: warning: both " + newer + " and " + (work() / "quorvel.config.json").string() +
                          " exist; using " + newer + "\n");

  // The command line's --disable replaces the project's list.
  RunResult disabled = run({"memo.txt", "--format", "json", "--disable", "no-legalese"});
  EXPECT_EQ(diagnostic_count(disabled.out), 0u);
}

}  // namespace
}  // namespace quorvel::cli::e2e
