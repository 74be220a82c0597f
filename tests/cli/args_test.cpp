/*
 * Runs tables of argument lists through the command-line parser and starts the built program
 * through a shell, to pin down what is accepted, what is refused and what is printed. The
 * in-process tests call parse_args and compare a success as one whole Cli value; help, version and
 * usage errors come back as the error side, which carries text, exit code and stream. Help texts
 * are compared with data files read at run time. run_binary then checks that the same early exits
 * reach the real process status and output streams. Its runs within one process share a temporary
 * directory, so they must follow one another.
 */
#include "cli/args.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

using Args = std::vector<std::string>;

// Returns the file's bytes unchanged. A file that can't be opened gives an empty string and no
// error, so a missing help file shows up as a text mismatch in the calling test.
std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk, which matters because the result is
  // compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Maps a short name to a data file: "rules_test" reads help/rules_test.txt under the test data
// directory. The names use underscores where the command line has a space or a dash.
std::string golden_help(const std::string& name) {
  return read_file(std::filesystem::path(QUORVEL_TEST_DATA) / "help" / (name + ".txt"));
}

// Builds the trace label of a failing case: {"rules", "test"} becomes 'rules' 'test'. The quotes
// keep an empty argument visible and show where each word ends. The label is for reading and is
// not passed to a shell.
std::string joined(const Args& args) {
  std::string text;
  // The text is empty before the first word alone, since each word adds at least its two quotes,
  // so the separator never leads, even when the first argument is an empty string.
  for (const auto& arg : args) text += (text.empty() ? "" : " ") + ("'" + arg + "'");
  return text;
}

// Each expected value sets the fields its command line should change and leaves the others at
// their defaults. As the whole Cli is compared, an option that also alters an unrelated field
// fails the case. Several rows fix how words are shared out: in {"--rule-dir", "-", "-"} the first
// dash is the directory and the second is FILE, while a bare --judge takes nothing, so the word
// after it becomes FILE.
TEST(ParseArgs, AcceptedCommandLines) {
  struct Case {
    const char* name;
    Args args;
    Cli expected;
  } cases[] = {
      {.name = "nothing given: the defaults",
       .args = {},
       .expected = {.file = "-", .format = "pretty", .max_warnings = "inf"}},
      {.name = "every flag",
       .args = {"--list", "--coverage", "--no-ai", "--unsafe", "--markdown", "--quiet", "--fix",
                "--diff", "--no-update-check"},
       .expected = {.list = true, .coverage = true, .no_ai = true, .unsafe_fixes = true,
                    .markdown = true, .quiet = true, .fix = true, .diff = true,
                    .no_update_check = true}},
      {.name = "FILE and values, separate and attached",
       .args = {"--format", "full", "notes.md", "--max-warnings=-1"},
       .expected = {.file = "notes.md", .format = "full", .max_warnings = "-1"}},
      {.name = "a lone dash is FILE, also as a value",
       .args = {"--rule-dir", "-", "-"},
       .expected = {.file = "-", .rule_dir = {"-"}}},
      {.name = "--rules and --disable accumulate and split at commas",
       .args = {"--rules", "a,b", "--disable=x", "--rules", "c", "--disable", "y,z"},
       .expected = {.rules = std::vector<std::string>{"a", "b", "c"},
                    .disable = std::vector<std::string>{"x", "y", "z"}}},
      {.name = "empty items between commas are kept as typed",
       .args = {"--rules=a,,b,"},
       .expected = {.rules = std::vector<std::string>{"a", "", "b", ""}}},
      {.name = "--rule-dir repeats in order",
       .args = {"--rule-dir", "one", "--rule-dir=../two"},
       .expected = {.rule_dir = {"one", "../two"}}},
      {.name = "bare --judge leaves the next word to FILE",
       .args = {"--judge", "notes.md"},
       .expected = {.file = "notes.md", .judge = ""}},
      {.name = "attached --judge value",
       .args = {"--judge=openai:http://h/v1#m", "x.txt"},
       .expected = {.file = "x.txt", .judge = "openai:http://h/v1#m"}},
      {.name = "--judge= is the same as bare",
       .args = {"--judge="},
       .expected = {.judge = ""}},
      {.name = "after -- every word is FILE, even a subcommand name",
       .args = {"--", "rules"},
       .expected = {.file = "rules"}},
      {.name = "after -- an option-like word is FILE",
       .args = {"--list", "--", "--list"},
       .expected = {.file = "--list", .list = true}},
      {.name = "init with every option",
       .args = {"init", "--yes", "--force", "--ai", "qwen", "--acknowledge-local"},
       .expected = {.command = Init{.yes = true, .force = true, .ai = "qwen",
                                    .acknowledge_local = true}}},
      {.name = "learn writes to the default folder",
       .args = {"learn", "corpus"},
       .expected = {.command = Learn{.path = "corpus", .out = ".quorvel/rules/personal"}}},
      {.name = "learn with --out and --model",
       .args = {"learn", "--out", "pkg", "corpus/", "--model=anthropic:m"},
       .expected = {.command = Learn{.path = "corpus/", .out = "pkg", .model = "anthropic:m"}}},
      {.name = "rules",
       .args = {"rules"},
       .expected = {.command = Rules{}}},
      {.name = "rules --json",
       .args = {"rules", "--json"},
       .expected = {.command = Rules{.json = true}}},
      {.name = "globals after a subcommand join those before it, in order",
       .args = {"--rule-dir", "a", "rules", "--rule-dir", "b", "--no-update-check"},
       .expected = {.rule_dir = {"a", "b"}, .no_update_check = true, .command = Rules{}}},
      {.name = "rules test with a bare --judge before the path",
       .args = {"rules", "test", "--judge", "pkg"},
       .expected = {.command = Rules{.command = cli::RulesTest{.path = "pkg", .judge = ""}}}},
      {.name = "rules test with a model and a global after it",
       .args = {"rules", "test", "r.md", "--judge=local:org/repo#q.gguf", "--rule-dir", "d"},
       .expected = {.rule_dir = {"d"},
                    .command = Rules{.command = cli::RulesTest{.path = "r.md",
                                                     .judge = "local:org/repo#q.gguf"}}}},
      {.name = "rules test --offline",
       .args = {"rules", "--json", "test", "--offline", "pkg"},
       .expected = {.command = Rules{.json = true,
                                     .command = cli::RulesTest{.path = "pkg", .offline = true}}}},
      {.name = "self-update keeps the version text unchanged",
       .args = {"self-update", "--version", "0.8.1", "--check", "--force"},
       .expected = {.command = SelfUpdate{.check = true, .force = true, .version = "0.8.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = parse_args(c.args);
    // The message is evaluated on failure only, so error() is not called on a successful parse.
    // ASSERT leaves the test function here, before *cli is read, and the rows after a failing one
    // are then not run.
    ASSERT_TRUE(cli) << cli.error().text;
    EXPECT_EQ(*cli, c.expected);
  }
}

// Holds the exact wording of usage errors. A row gives the message, plus the command and usage
// line when the error belongs to a subcommand. Some rows mirror accepted ones: --max-warnings=-1
// parses, but a separate -1 looks like an option and leaves the value missing; in {"--judge",
// "local", "notes.md"} the bare flag leaves "local" to FILE, so notes.md is one word too many. The
// --offline conflict reads the same whichever of the two flags comes first.
TEST(ParseArgs, UsageErrors) {
  struct Case {
    Args args;
    std::string error;
    // The defaults suit errors met before a subcommand. A row whose error arises inside one must
    // override both this and the usage line, as the message names the command that was being
    // parsed.
    std::string command = "quorvel";
    std::string usage = "Usage: quorvel [OPTIONS] [FILE] [COMMAND]";
  } cases[] = {
      {.args = {"--bogus"}, .error = "unexpected argument '--bogus' found"},
      {.args = {"--bogus=1"}, .error = "unexpected argument '--bogus' found"},
      {.args = {"-x"}, .error = "unexpected argument '-x' found"},
      {.args = {"a.md", "b.md"}, .error = "unexpected argument 'b.md' found"},
      {.args = {"--judge", "local", "notes.md"}, .error = "unexpected argument 'notes.md' found"},
      {.args = {"--format"},
       .error = "a value is required for '--format <FORMAT>' but none was supplied"},
      {.args = {"--rule-dir", "--list"},
       .error = "a value is required for '--rule-dir <DIR>' but none was supplied"},
      {.args = {"--max-warnings", "-1"},
       .error = "a value is required for '--max-warnings <N|inf>' but none was supplied"},
      {.args = {"--format=xml"},
       .error = "invalid value 'xml' for '--format <FORMAT>' (possible values: pretty, json, "
                "prompt, full)"},
      {.args = {"--format", "JSON"},
       .error = "invalid value 'JSON' for '--format <FORMAT>' (possible values: pretty, json, "
                "prompt, full)"},
      {.args = {"--list", "--list"}, .error = "the argument '--list' cannot be used multiple times"},
      {.args = {"--format", "json", "--format=json"},
       .error = "the argument '--format <FORMAT>' cannot be used multiple times"},
      {.args = {"--judge", "--judge=m"},
       .error = "the argument '--judge[=<MODEL>]' cannot be used multiple times"},
      {.args = {"--list=yes"},
       .error = "unexpected value 'yes' for '--list' found; no more were expected"},
      {.args = {"--version=1"},
       .error = "unexpected value '1' for '--version' found; no more were expected"},
      {.args = {"--no-update-check", "rules", "--no-update-check"},
       .error = "the argument '--no-update-check' cannot be used multiple times",
       .command = "quorvel rules",
       .usage = "Usage: quorvel rules [OPTIONS] [COMMAND]"},
      {.args = {"rules", "--list"},
       .error = "unexpected argument '--list' found",
       .command = "quorvel rules",
       .usage = "Usage: quorvel rules [OPTIONS] [COMMAND]"},
      {.args = {"rules", "-V"},
       .error = "unexpected argument '-V' found",
       .command = "quorvel rules",
       .usage = "Usage: quorvel rules [OPTIONS] [COMMAND]"},
      {.args = {"rules", "bogus"},
       .error = "unrecognized subcommand 'bogus'",
       .command = "quorvel rules",
       .usage = "Usage: quorvel rules [OPTIONS] [COMMAND]"},
      {.args = {"init", "--judge"},
       .error = "unexpected argument '--judge' found",
       .command = "quorvel init",
       .usage = "Usage: quorvel init [OPTIONS]"},
      {.args = {"learn", "corpus", "--format", "json"},
       .error = "unexpected argument '--format' found",
       .command = "quorvel learn",
       .usage = "Usage: quorvel learn [OPTIONS] <PATH>"},
      {.args = {"learn"},
       .error = "the following required arguments were not provided: <PATH>",
       .command = "quorvel learn",
       .usage = "Usage: quorvel learn [OPTIONS] <PATH>"},
      {.args = {"rules", "test"},
       .error = "the following required arguments were not provided: <FILE_OR_DIR>",
       .command = "quorvel rules test",
       .usage = "Usage: quorvel rules test [OPTIONS] <FILE_OR_DIR>"},
      {.args = {"rules", "test", "a", "b"},
       .error = "unexpected argument 'b' found",
       .command = "quorvel rules test",
       .usage = "Usage: quorvel rules test [OPTIONS] <FILE_OR_DIR>"},
      {.args = {"rules", "test", "pkg", "--judge", "--offline"},
       .error = "the argument '--offline' cannot be used with '--judge[=<MODEL>]'",
       .command = "quorvel rules test",
       .usage = "Usage: quorvel rules test [OPTIONS] <FILE_OR_DIR>"},
      {.args = {"rules", "test", "--offline", "--judge=m", "pkg"},
       .error = "the argument '--offline' cannot be used with '--judge[=<MODEL>]'",
       .command = "quorvel rules test",
       .usage = "Usage: quorvel rules test [OPTIONS] <FILE_OR_DIR>"},
      {.args = {"self-update", "0.8.1"},
       .error = "unexpected argument '0.8.1' found",
       .command = "quorvel self-update",
       .usage = "Usage: quorvel self-update [OPTIONS]"},
      {.args = {"self-update", "--version"},
       .error = "a value is required for '--version <X>' but none was supplied",
       .command = "quorvel self-update",
       .usage = "Usage: quorvel self-update [OPTIONS]"},
      // An error met before --help wins; --help stops matching at once.
      {.args = {"--bogus", "--help"}, .error = "unexpected argument '--bogus' found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    auto cli = parse_args(c.args);
    // Stops before error() is read from a result that holds a Cli.
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().exit_code, 2);
    EXPECT_EQ(cli.error().stream, Stream::Stderr);
    // The text has three lines. For {"learn"} they are the "error: " line naming <PATH>, "Usage:
    // quorvel learn [OPTIONS] <PATH>", and "For more information, try 'quorvel learn --help'."
    // with a closing line break.
    EXPECT_EQ(cli.error().text, "error: " + c.error + "\n" + c.usage +
                                    "\nFor more information, try '" + c.command + " --help'.\n");
  }
}

// Help ends parsing where it is met, so problems further on are not reported: "--bogus" after "-h"
// is never reached. Checks that need the complete line come later still, which is why "learn -h"
// does not complain about its missing path and "rules test pkg --judge --offline -h" does not
// report the conflict between the two flags.
TEST(ParseArgs, HelpAtEveryLevel) {
  struct Case {
    Args args;
    std::string golden;
  } cases[] = {
      {{"--help"}, "quorvel"},
      {{"-h"}, "quorvel"},
      {{"notes.md", "--list", "-h", "--bogus"}, "quorvel"},
      {{"init", "--help"}, "init"},
      {{"learn", "-h"}, "learn"},  // before the missing PATH is noticed
      {{"rules", "--help"}, "rules"},
      {{"rules", "test", "--help"}, "rules_test"},
      {{"rules", "test", "pkg", "--judge", "--offline", "-h"}, "rules_test"},
      {{"self-update", "--help"}, "self_update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    auto cli = parse_args(c.args);
    ASSERT_FALSE(cli);
    // The extra parentheses are required: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces. Comparing the whole EarlyExit also checks that
    // help goes to standard output with status 0, unlike a usage error.
    EXPECT_EQ(cli.error(), (EarlyExit{.text = golden_help(c.golden), .exit_code = 0,
                                      .stream = Stream::Stdout}));
  }
}

// The version counts as an early exit with status 0, also after another valid flag. Its text is
// written out here and again in the Binary test, so a new version number has to be changed in both
// places.
TEST(ParseArgs, Version) {
  // Spelling out Args for each element lets the loop deduce a list of argument lists; bare nested
  // braces would have no type to deduce.
  for (const Args& args : {Args{"-V"}, Args{"--version"}, Args{"--list", "--version"}}) {
    SCOPED_TRACE(joined(args));
    auto cli = parse_args(args);
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error(), (EarlyExit{.text = "quorvel 0.8.0\n", .exit_code = 0,
                                      .stream = Stream::Stdout}));
  }
}

// Covers the overload for main's parameters. The count of 3 includes argv[0]. If the program name
// were parsed too, "quorvel" would become FILE and "notes.md" would be refused as a second one.
TEST(ParseArgs, ArgvSkipsTheProgramName) {
  const char* argv[] = {"quorvel", "--judge", "notes.md"};
  auto cli = parse_args(3, argv);
  ASSERT_TRUE(cli) << cli.error().text;
  EXPECT_EQ(*cli, (Cli{.file = "notes.md", .judge = ""}));
}

// What one run of the program left behind. The status stays -1 if the process did not exit
// normally, for instance when a signal ended it, so it can't be mistaken for a real exit status.
struct BinaryRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Pastes the arguments into a shell command unquoted, so the shell splits them: "rules test pkg
// --judge --offline" arrives as five words. Words with spaces or shell characters need their own
// quoting from the caller.
BinaryRun run_binary(const std::string& arguments) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quorvel_args_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Both streams go to files so that they can be checked separately. Input comes from /dev/null,
  // so a program that reads standard input meets the end at once and does not wait on a terminal.
  const std::string command = std::string("'") + QUORVEL_BINARY + "' " + arguments + " >'" +
                              (dir / "out").string() + "' 2>'" + (dir / "err").string() +
                              "' </dev/null";
  // The result is a wait status, not an exit status, and has to be decoded with the macros below
  // before it can be compared with 0 or 2.
  const int raw = std::system(command.c_str());
  BinaryRun run{.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          .out = read_file(dir / "out"),
          .err = read_file(dir / "err")};
  // The outputs must already be in memory here, as this deletes them. Removing the directory also
  // gives the next run a fresh start.
  std::filesystem::remove_all(dir);
  return run;
}

TEST(Binary, ExitStatusesOfHelpVersionAndUsageErrors) {
  BinaryRun help = run_binary("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, golden_help("quorvel"));
  EXPECT_EQ(help.err, "");

  BinaryRun version = run_binary("-V");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvel 0.8.0\n");

  // One command line for each kind of usage error: unknown option, invalid value, conflicting
  // options and missing argument. Their full wording is compared in the UsageErrors table.
  for (const char* arguments : {"--bogus", "--format=xml", "rules test pkg --judge --offline",
                                "learn"}) {
    SCOPED_TRACE(arguments);
    BinaryRun bad = run_binary(arguments);
    EXPECT_EQ(bad.status, 2);
    // A usage error must leave standard output empty, so that a program reading it through a pipe
    // gets no error text as data.
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("error: ")) << bad.err;
  }
}

}  // namespace
}  // namespace quorvel::cli
