// The executable as a whole: help and version, the dispatcher's choice of
// command, exit codes, refused option combinations and output failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Errors in the command line itself start with "error: ", while failures met later start with
// "quorvel: ". Both exit with 2, so the prefix is what tells them apart.
TEST_F(EndToEnd, HelpVersionAndUsageErrors) {
  RunResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The version is written out in full, so raising it means changing this line too.
  EXPECT_EQ(version.out, "quorvel 0.8.0\n");

  RunResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("Lint AI-generated legal and general text."));
  EXPECT_EQ(help.err, "");

  // No path is given, yet the call succeeds: help is answered before the missing argument is
  // complained about.
  EXPECT_EQ(run({"rules", "test", "-h"}).exit_code, 0);

  // One sample of each kind: an unknown option, a value outside the accepted set, a flag given
  // twice, and two options that exclude each other.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--format=xml", "x.txt"}, {"--list", "--list"}, {"rules", "test", "d", "--judge", "--offline"}}) {
    SCOPED_TRACE(args.front());
    RunResult usage = run(args);
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_THAT(usage.err, StartsWith("error: "));
  }
}

TEST_F(EndToEnd, ABareCallWithoutATerminalLintsStandardInput) {
  // The expected report depends on the environment: it says "no credentials", so the run must not
  // see a key for a judge.
  RunResult clean = run({}, {.stdin_text = "The tenant pays rent on the first day of each month.\n"});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.err, "");
  // The sentence has 11 words. The three rule groups, 15 + 11 + 2, make up the 28 built-in rules
  // of the listing, and the 2 skipped ones are the AI rules that had no judge.
  EXPECT_EQ(clean.out,
            "\n"
            "  stdin   11 words · 1 sentence\n"
            "\n"
            "  Static rules   15 run         0 findings\n"
            "  Statistical    11 run         0 findings\n"
            "  AI rules       0 of 2 run     0 findings (no credentials)\n"
            "\n"
            "  Human-likeness  100/100   (static rules only)\n"
            "\n"
            "  No findings.\n"
            "  2 rules skipped · --coverage to list them\n"
            "  Set up AI review: quorvel init\n"
            "\n");

  // An explicit "-" reads the same input as the bare call, and the report again calls it stdin.
  RunResult failing = run({"-", "--no-ai"}, {.stdin_text = kOneError});
  EXPECT_EQ(failing.exit_code, 1);
  EXPECT_THAT(failing.out, HasSubstr("  stdin   "));
  EXPECT_THAT(failing.out, Not(HasSubstr("Set up AI review")));  // a disabled judge needs no set-up
}

TEST_F(EndToEnd, ABareCallOnATerminalOpensTheSetupOrTheInteractiveTerminal) {
  // No configuration anywhere: the first-run setup comes first, and refuses a
  // standard output that is no terminal.
  RunResult setup = run({}, {.stdin_terminal = true});
  EXPECT_EQ(setup.exit_code, 2);
  EXPECT_EQ(setup.err, "quorvel: setup requires an interactive terminal\n");

  // With one, the interactive terminal, which needs standard output on a terminal too.
  write(".quorvel/config.json", "{}");
  // The same call as above; only the configuration file is new. An empty object is enough, so it
  // is the presence of the file and not its content that ends the first-run setup.
  RunResult tui = run({}, {.stdin_terminal = true});
  EXPECT_EQ(tui.exit_code, 2);
  EXPECT_EQ(tui.err, "quorvel: TUI requires an interactive terminal\n");

  // Any argument, even "-", means the lint command, which reads to end of input.
  RunResult dash = run({"-", "--format", "json"}, {.stdin_text = kOneWarning, .stdin_terminal = true});
  // One warning is found and the exit code is still 0. The count shows that the input was really
  // linted and not just accepted.
  EXPECT_EQ(dash.exit_code, 0) << dash.err;
  EXPECT_EQ(diagnostic_count(dash.out), 1u);
}

TEST_F(EndToEnd, SubcommandsAreDispatchedByName) {
  RunResult rules = run({"rules"});
  EXPECT_EQ(rules.exit_code, 0);
  // A listing line at the very start shows that "rules" was taken as a command and not as the name
  // of a file to lint.
  EXPECT_THAT(rules.out, StartsWith("core/"));

  RunResult learn = run({"learn", "notes"});
  EXPECT_EQ(learn.exit_code, 2);
  // This message spells "no such file" in lower case, while the lint command prints "No such file"
  // for a missing document. Both are compared exactly, so the two wordings cannot be merged
  // without changing tests.
  EXPECT_EQ(learn.err, "quorvel: failed to read notes: no such file or directory\n");
  // The wizard needs both streams on a terminal; with standard output redirected
  // init takes the line-mode setup, not the wizard.
  RunResult init = run({"init"}, {.stdin_terminal = true});
  EXPECT_EQ(init.exit_code, 0) << init.err;
  EXPECT_THAT(init.out, StartsWith("quorvel init \u2014 sets up .quorvel/config.json for this project.\n"));
}

TEST_F(EndToEnd, TheRulesListingLoadsConfiguredAndCommandLineFolders) {
  write("pkg/style.yaml", "name: house\nversion: 0.1.0\ndescription: House rules.\n");
  write("pkg/rules/widgets.md",
        "---\nid: widgets\nengine: phrase\nseverity: warning\ndescription: \"Flags widgets.\"\n"
        "patterns:\n  - pattern: 'widget'\n---\n");
  // --rule-dir is global: accepted after the subcommand, listed after the built-ins.
  RunResult listed = run({"rules", "--rule-dir", "pkg"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_THAT(listed.out, StartsWith("core/"));
  // rfind locates the start of the last built-in line, and the house rule must appear after it,
  // which proves it follows all of them. The leading line break ties both matches to the start of
  // a line, so the text cannot match inside a description.
  EXPECT_THAT(listed.out.substr(listed.out.rfind("\ncore/")), HasSubstr("\nhouse/widgets "));

  // A relative ruleDirs entry is read from the configuration folder.
  write(".quorvel/config.json", R"({"ruleDirs": ["missing"]})");
  // No --rule-dir this time, so the failure can come from the configured folder alone.
  RunResult broken = run({"rules"});
  EXPECT_EQ(broken.exit_code, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_THAT(broken.err, StartsWith("quorvel: "));
  // The message names the absolute path. The entry was resolved against work(), the folder that
  // contains .quorvel.
  EXPECT_THAT(broken.err, HasSubstr((work() / "missing").string()));
}

TEST_F(EndToEnd, ExitCodesFollowTheFindingsAndFailures) {
  struct Case {
    const char* name;
    const char* text;
    int exit_code;
  } cases[] = {
      {"warnings alone pass", kOneWarning, 0},
      {"an error fails", kOneError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the same file, so the name stays constant and the exit code depends on
    // the text alone.
    write("memo.txt", c.text);
    EXPECT_EQ(run({"memo.txt"}).exit_code, c.exit_code);
  }
  RunResult missing = run({"absent.txt"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quorvel: failed to read absent.txt: No such file or directory\n");

  // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the line
  // break after it cannot continue one, so the input is refused and not converted.
  RunResult latin1 = run({"-"}, {.stdin_text = "caf\xE9\n"});
  EXPECT_EQ(latin1.exit_code, 2);
  EXPECT_EQ(latin1.err, "quorvel: failed to read stdin: stream did not contain valid UTF-8\n");

  // The content is plain text, so the zip error shows that the file name ending alone decides how
  // a document is read.
  write("memo.docx", "not a zip package");
  RunResult docx = run({"memo.docx"});
  EXPECT_EQ(docx.exit_code, 2);
  EXPECT_THAT(docx.err, StartsWith("quorvel: failed to read memo.docx: not a valid .docx (zip) file: "));

  RunResult no_package = run({"--rule-dir", "no-such-folder", "-"});
  EXPECT_EQ(no_package.exit_code, 2);
  EXPECT_THAT(no_package.err, StartsWith("quorvel: "));
  EXPECT_THAT(no_package.err, HasSubstr("no-such-folder"));
}

TEST_F(EndToEnd, RefusedOptionCombinationsWriteNothing) {
  const fs::path memo = write("memo.txt", kOneWarning);
  // The rows also fix which complaint wins. "--fix -" with a JSON format reports the missing file
  // and not the format, and --fix with --diff and JSON gives the message about --diff. The prompt
  // format has one message for both options.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--fix"}, "quorvel: --fix requires a FILE argument (cannot fix stdin)\n"},
      {{"--fix", "-", "--format", "json"}, "quorvel: --fix requires a FILE argument (cannot fix stdin)\n"},
      {{"memo.txt", "--diff", "--format", "json"}, "quorvel: --diff requires --format pretty\n"},
      {{"memo.txt", "--fix", "--format", "prompt"}, "quorvel: --fix and --diff require --format pretty\n"},
      {{"memo.txt", "--diff", "--format", "prompt"}, "quorvel: --fix and --diff require --format pretty\n"},
      {{"memo.txt", "--fix", "--diff", "--format", "json"}, "quorvel: --diff requires --format pretty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Standard input holds a lintable text in each row, so a refusal cannot be mistaken for a
    // reaction to empty input.
    RunResult refused = run(c.args, {.stdin_text = kOneWarning});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
    // Checked after each row, because a refusal that came after the fixes were written would still
    // give the right code and message.
    EXPECT_EQ(read_file(memo), kOneWarning);
  }
}

TEST_F(EndToEnd, ABrokenConfigurationFailsBeforeAnyReport) {
  write("memo.txt", kOneWarning);
  // The literal true is cut short, which makes the JSON invalid. The document itself is lintable,
  // so the empty standard output shows that the configuration is read before anything is reported.
  write("quorvel.config.json", "{\"markdown\": tru}");
  RunResult result = run({"memo.txt"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("quorvel: " + (work() / "quorvel.config.json").string() + ": invalid config: "));
}

TEST_F(EndToEnd, AStandardOutputThatCannotBeWrittenIsAFailure) {
  write("memo.txt", kOneWarning);
  // Writing to /dev/full fails with "no space left". The same document would exit with 0, since it
  // has just a warning, so a failed write overrides the result of the lint.
  RunResult full = run({"memo.txt"}, {.stdout_kind = Stdout::DevFull});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "quorvel: failed to write stdout: No space left on device\n");

  // SIGPIPE is ignored, so a reader that went away is an error, not a signal.
  RunResult pipe = run({"memo.txt", "--format", "json"}, {.stdout_kind = Stdout::ClosedPipe});
  EXPECT_EQ(pipe.exit_code, 2);
  EXPECT_EQ(pipe.err, "quorvel: failed to write stdout: Broken pipe\n");

  // Even one short line is checked for a failed write, so a script cannot take a lost version
  // number for success.
  RunResult version = run({"--version"}, {.stdout_kind = Stdout::ClosedPipe});
  EXPECT_EQ(version.exit_code, 2);
  EXPECT_EQ(version.err, "quorvel: failed to write stdout: Broken pipe\n");
}

}  // namespace
}  // namespace quorvel::cli::e2e
