// Runs the built quorvel executable the way a user or a CI job does, in a
// temporary folder with its own HOME, XDG folders and no credentials, and
// checks exit codes and whole outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Where the child's standard output goes.
enum class Stdout { File, ClosedPipe, DevFull };

struct RunOptions {
  std::string stdin_text;
  // Standard input on a pseudo-terminal, fed `stdin_text` and then end of input.
  bool stdin_terminal = false;
  Stdout stdout_kind = Stdout::File;
  std::map<std::string, std::string> env;  // added to the isolated environment
};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorvel-e2e-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(work());
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path work() const { return root_ / "work"; }

  fs::path write(const std::string& name, const std::string& text) {
    write_file(work() / name, text);
    return work() / name;
  }

  std::vector<std::string> environment(const RunOptions& options) const {
    std::map<std::string, std::string> env = {
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "xdg-config").string()},
        {"XDG_CACHE_HOME", (root_ / "xdg-cache").string()},
        {"XDG_DATA_HOME", (root_ / "xdg-data").string()},
        {"CI", "1"},
        {"NO_COLOR", "1"},
        {"PATH", "/usr/bin:/bin"},
    };
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(passed)) env[passed] = value;
    }
    for (const auto& [key, value] : options.env) env[key] = value;
    std::vector<std::string> lines;
    for (const auto& [key, value] : env) lines.push_back(key + "=" + value);
    return lines;
  }

  // Runs the binary in work() with `args`; stdin comes from a file, so a bare
  // call never sees a terminal.
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    write_file(in, options.stdin_text);
    int closed_pipe[2] = {-1, -1};
    const int terminal = options.stdin_terminal ? open_terminal() : -1;
    const std::string terminal_name = terminal >= 0 ? ::ptsname(terminal) : "";
    if (options.stdout_kind == Stdout::ClosedPipe && ::pipe(closed_pipe) != 0) ADD_FAILURE() << "pipe";
    std::vector<std::string> argv_text = {QUORVEL_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment(options);
    std::vector<char*> envp;
    for (auto& line : env_text) envp.push_back(line.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(work().c_str()) != 0) ::_exit(120);
      const int in_fd = terminal >= 0 ? ::open(terminal_name.c_str(), O_RDWR) : ::open(in.c_str(), O_RDONLY);
      int out_fd = -1;
      switch (options.stdout_kind) {
        case Stdout::File: out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
        case Stdout::DevFull: out_fd = ::open("/dev/full", O_WRONLY); break;
        case Stdout::ClosedPipe:
          ::close(closed_pipe[0]);  // nobody will ever read
          out_fd = closed_pipe[1];
          break;
      }
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(121);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(122);
    }
    if (terminal >= 0) {
      // A line, then end of input at the start of the next line.
      const std::string typed = options.stdin_text + "\x04";
      if (::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ADD_FAILURE();
    }
    if (closed_pipe[0] >= 0) {
      ::close(closed_pipe[0]);
      ::close(closed_pipe[1]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (terminal >= 0) ::close(terminal);
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.stdout_kind == Stdout::File) result.out = read_file(out);
    result.err = read_file(err);
    return result;
  }

  static int open_terminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ADD_FAILURE() << "no pseudo-terminal";
    return master;
  }

  fs::path root_;
};

// One warning of core/no-legalese, with a machine-applicable fix.
constexpr const char* kOneWarning = "Pursuant to the agreement, the fee is due.\n";
// Two of them.
constexpr const char* kTwoWarnings = "Pursuant to the lease, rent is due. Pursuant to the deed, land is ours.\n";
// An error of core/no-en-dash.
constexpr const char* kOneError = "The court–ordered remedy failed.\n";

std::size_t diagnostic_count(const std::string& json_report) {
  return nlohmann::json::parse(json_report).at("diagnostics").size();
}

TEST_F(EndToEnd, HelpVersionAndUsageErrors) {
  RunResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "quorvel 0.8.0\n");

  RunResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("Lint AI-generated legal and general text."));
  EXPECT_EQ(help.err, "");

  EXPECT_EQ(run({"rules", "test", "-h"}).exit_code, 0);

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
  RunResult clean = run({}, {.stdin_text = "The tenant pays rent on the first day of each month.\n"});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.err, "");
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

  write(".quorvel/config.json", "{}");
  RunResult tui = run({}, {.stdin_terminal = true});
  EXPECT_EQ(tui.exit_code, 2);
  EXPECT_THAT(tui.err, HasSubstr("interactive terminal is not available"));

  // Any argument, even "-", means the lint command, which reads to end of input.
  RunResult dash = run({"-", "--format", "json"}, {.stdin_text = kOneWarning, .stdin_terminal = true});
  EXPECT_EQ(dash.exit_code, 0) << dash.err;
  EXPECT_EQ(diagnostic_count(dash.out), 1u);
}

TEST_F(EndToEnd, SubcommandsAreDispatchedByName) {
  RunResult rules = run({"rules"});
  EXPECT_EQ(rules.exit_code, 0);
  EXPECT_THAT(rules.out, StartsWith("core/"));

  // Without terminals init takes the line-mode setup; none of these is in this build.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"init"}, {"init", "--yes"}, {"self-update"}, {"learn", "notes"}}) {
    SCOPED_TRACE(args.front());
    RunResult result = run(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_THAT(result.err, StartsWith("quorvel: "));
    EXPECT_THAT(result.err, HasSubstr("not available in this build"));
  }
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
    write("memo.txt", c.text);
    EXPECT_EQ(run({"memo.txt"}).exit_code, c.exit_code);
  }
  RunResult missing = run({"absent.txt"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quorvel: failed to read absent.txt: No such file or directory\n");

  RunResult latin1 = run({"-"}, {.stdin_text = "caf\xE9\n"});
  EXPECT_EQ(latin1.exit_code, 2);
  EXPECT_EQ(latin1.err, "quorvel: failed to read stdin: stream did not contain valid UTF-8\n");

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
    RunResult refused = run(c.args, {.stdin_text = kOneWarning});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(read_file(memo), kOneWarning);
  }
}

TEST_F(EndToEnd, MarkdownModeComesFromTheExtensionForFilesAndTheConfigurationForStdin) {
  // Inside a fence only in Markdown mode; plain text sees a paragraph.
  const std::string fenced = "```\nPursuant to the plan.\n```\n";
  write("REPORT.MD", fenced);
  write("report.txt", fenced);
  const std::vector<std::string> json = {"--format", "json", "--rules", "no-legalese"};
  auto lint = [&](std::vector<std::string> args, const std::string& stdin_text = "") {
    args.insert(args.end(), json.begin(), json.end());
    RunResult result = run(args, {.stdin_text = stdin_text});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return diagnostic_count(result.out);
  };
  EXPECT_EQ(lint({"REPORT.MD"}), 0u);
  EXPECT_EQ(lint({"report.txt"}), 1u);
  EXPECT_EQ(lint({"report.txt", "--markdown"}), 0u);
  EXPECT_EQ(lint({"-"}, fenced), 1u);
  EXPECT_EQ(lint({"-", "--markdown"}, fenced), 0u);

  write(".quorvel/config.json", R"({"markdown": true})");
  EXPECT_EQ(lint({"-"}, fenced), 0u);
  EXPECT_EQ(lint({"report.txt"}), 1u);  // the key does not reach files
}

TEST_F(EndToEnd, MaxWarningsComparesTheWarningCount) {
  write("memo.txt", kTwoWarnings);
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
  EXPECT_EQ(run({"error.txt", "--max-warnings", "100"}).exit_code, 1);
}

TEST_F(EndToEnd, QuietSilencesEverythingButJson) {
  write("memo.txt", kOneWarning);
  RunResult json = run({"memo.txt", "--quiet", "--format", "json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(diagnostic_count(json.out), 1u);
  EXPECT_EQ(json.out.back(), '\n');

  for (const char* format : {"pretty", "full", "prompt"}) {
    SCOPED_TRACE(format);
    RunResult quiet = run({"memo.txt", "--quiet", "--format", format});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
  }
}

TEST_F(EndToEnd, FixRewritesTheFileInPlaceKeepingItsMode) {
  const fs::path memo = write("memo.txt", kOneWarning);
  fs::permissions(memo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  RunResult fixed = run({"memo.txt", "--fix", "--quiet", "--diff"});
  EXPECT_EQ(fixed.exit_code, 0);
  EXPECT_EQ(fixed.out, "");  // --quiet silences the diff too
  EXPECT_EQ(fixed.err, "Applied 1 fix to memo.txt\n");
  EXPECT_EQ(read_file(memo), "Under the agreement, the fee is due.\n");
  EXPECT_EQ(fs::status(memo).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Nothing left to fix: the file is not rewritten.
  const auto before = fs::last_write_time(memo);
  RunResult again = run({"memo.txt", "--fix", "--quiet"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "Applied 0 fixes to memo.txt\n");
  EXPECT_EQ(fs::last_write_time(memo), before);
}

TEST_F(EndToEnd, DiffFollowsTheReportAndShowsTheTextAsRead) {
  const fs::path memo = write("memo.txt", kOneWarning);
  RunResult diff = run({"memo.txt", "--format", "full", "--diff", "--fix"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_THAT(diff.out, testing::EndsWith("\n- Pursuant to the agreement, the fee is due.\n"
                                          "+ Under the agreement, the fee is due.\n"));
  EXPECT_THAT(diff.out, StartsWith("1:1 "));  // the full report comes first
  EXPECT_EQ(read_file(memo), "Under the agreement, the fee is due.\n");

  RunResult nothing = run({"memo.txt", "--diff", "--quiet"});
  EXPECT_EQ(nothing.out, "");
  RunResult none = run({"memo.txt", "--diff", "--format", "full"});
  EXPECT_THAT(none.out, testing::EndsWith("no applicable fixes\n"));
}

TEST_F(EndToEnd, AJudgeThatCannotBeBuiltDegradesToTheLocalTiers) {
  write("memo.txt", kOneWarning);
  RunResult result = run({"memo.txt", "--judge=anthropic:some-model", "--format", "json"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(diagnostic_count(result.out), 1u);
  EXPECT_EQ(result.err,
            "quorvel: warning: judge unavailable (model access is not available in this build "
            "(anthropic:some-model)); running tiers 1-2 only\n");

  RunResult no_model = run({"memo.txt", "--judge"});
  EXPECT_EQ(no_model.exit_code, 2);
  EXPECT_THAT(no_model.err, StartsWith("quorvel: the judge needs an AI model but none is configured"));
}

std::string first_severity(const std::string& json_report) {
  return nlohmann::json::parse(json_report).at("diagnostics").at(0).at("severity").get<std::string>();
}

TEST_F(EndToEnd, ConfigurationLayersReachTheReport) {
  write("memo.txt", kOneWarning);
  const std::vector<std::string> json = {"memo.txt", "--format", "json"};
  // The user layer lives in the isolated home folder.
  write_file(root_ / "home" / ".quorvel" / "config.json", R"({"severity": {"no-legalese": "error"}})");
  RunResult user = run(json);
  EXPECT_EQ(user.exit_code, 1);
  EXPECT_EQ(first_severity(user.out), "error");

  write(".quorvel/config.json", R"({"severity": {"no-legalese": "suggestion"}, "disable": ["oxford-comma"]})");
  RunResult project = run(json);
  EXPECT_EQ(project.exit_code, 0);
  EXPECT_EQ(first_severity(project.out), "suggestion");

  // Both project files in one folder: the older one is named and never read.
  write("quorvel.config.json", "not json at all");
  RunResult both = run(json);
  EXPECT_EQ(both.exit_code, 0);
  const std::string newer = (work() / ".quorvel" / "config.json").string();
  EXPECT_EQ(both.err, "quorvel: warning: both " + newer + " and " + (work() / "quorvel.config.json").string() +
                          " exist; using " + newer + "\n");

  // The command line's --disable replaces the project's list.
  RunResult disabled = run({"memo.txt", "--format", "json", "--disable", "no-legalese"});
  EXPECT_EQ(diagnostic_count(disabled.out), 0u);
}

TEST_F(EndToEnd, ABrokenConfigurationFailsBeforeAnyReport) {
  write("memo.txt", kOneWarning);
  write("quorvel.config.json", "{\"markdown\": tru}");
  RunResult result = run({"memo.txt"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("quorvel: " + (work() / "quorvel.config.json").string() + ": invalid config: "));
}

TEST_F(EndToEnd, AStandardOutputThatCannotBeWrittenIsAFailure) {
  write("memo.txt", kOneWarning);
  RunResult full = run({"memo.txt"}, {.stdout_kind = Stdout::DevFull});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "quorvel: failed to write stdout: No space left on device\n");

  // SIGPIPE is ignored, so a reader that went away is an error, not a signal.
  RunResult pipe = run({"memo.txt", "--format", "json"}, {.stdout_kind = Stdout::ClosedPipe});
  EXPECT_EQ(pipe.exit_code, 2);
  EXPECT_EQ(pipe.err, "quorvel: failed to write stdout: Broken pipe\n");

  RunResult version = run({"--version"}, {.stdout_kind = Stdout::ClosedPipe});
  EXPECT_EQ(version.exit_code, 2);
  EXPECT_EQ(version.err, "quorvel: failed to write stdout: Broken pipe\n");
}

}  // namespace
