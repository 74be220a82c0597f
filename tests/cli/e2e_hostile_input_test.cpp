// The lint command against input shaped to hurt: endless devices and FIFOs
// where files are expected, files that change under --fix, and text meant to
// drive the terminal it is shown on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using HostileInputEndToEnd = EndToEnd;

TEST_F(HostileInputEndToEnd, RuleFilesAndManifestsMustBeRegularFiles) {
  write("memo.txt", kOneWarning);
  write("manifest/rules/widgets.md", "id: widgets\nengine: phrase\nmessage: Widgets.\nphrases: [widget]\n");
  fs::create_symlink("/dev/zero", work() / "manifest" / "style.yaml");
  write("rule/style.yaml", "name: house\nversion: 0.1.0\n");
  fs::create_directories(work() / "rule" / "rules");
  fs::create_symlink("/dev/urandom", work() / "rule" / "rules" / "endless.md");
  fs::create_directories(work() / "fifo");
  ASSERT_EQ(::mkfifo((work() / "fifo" / "style.yaml").c_str(), 0600), 0);  // never written: would hang
  struct Case {
    const char* folder;
    std::string message;
  } cases[] = {
      {"manifest", "manifest/style.yaml: not a regular file"},
      {"rule", "rule/rules/endless.md: not a regular file"},
      {"fifo", "fifo/style.yaml: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    RunResult result = run({"memo.txt", "--rule-dir", c.folder});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
}

TEST_F(HostileInputEndToEnd, ADocumentMayBeAFifoButNotADevice) {
  RunResult device = run({"/dev/zero"});
  EXPECT_EQ(device.exit_code, 2);
  EXPECT_EQ(device.err, "quorvel: failed to read /dev/zero: not a regular file\n");

  const fs::path pipe = work() / "memo.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, kOneWarning, std::string(kOneWarning).size());
    ::close(fd);
  });
  RunResult streamed = run({"memo.txt", "--format", "json", "--fix"});
  writer.join();
  // Read and linted, but never replaced by a regular file.
  EXPECT_EQ(streamed.exit_code, 2);
  EXPECT_EQ(diagnostic_count(streamed.out), 1u);
  EXPECT_EQ(streamed.err, "quorvel: failed to write memo.txt: not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(HostileInputEndToEnd, NothingFromTheInputDrivesATerminal) {
  write("memo.txt", "Pursuant to \x1b]0;owned\x07 the deal \x1b[2J, it is due.\n");
  RunResult prompt = run({"memo.txt", "--format", "prompt"}, {.stdout_kind = Stdout::Terminal});
  EXPECT_THAT(prompt.out, HasSubstr("Pursuant to \\u{1b}]0;owned\\u{7} the deal \\u{1b}[2J"));
  // (The only escape left is the spinner's own line erase on standard error.)
  EXPECT_THAT(prompt.out, Not(HasSubstr("\x1b]")));
  EXPECT_THAT(prompt.out, Not(HasSubstr("\x1b[2J")));
  // Written to a file the prompt keeps the document's bytes.
  RunResult piped = run({"memo.txt", "--format", "prompt"});
  EXPECT_THAT(piped.out, HasSubstr("\x1b]0;owned\x07"));

  // A configured rule name holding NUL is written whole, then escaped on a terminal.
  write(".quorvel/config.json", R"({"enable": ["a\u0000b", "c\u001b[2Jd"]})");
  RunResult piped_names = run({"memo.txt"});
  EXPECT_THAT(piped_names.err, HasSubstr(std::string("quorvel: warning: no rule named a\0b; ignored\n", 45)));
  EXPECT_THAT(piped_names.err, HasSubstr("quorvel: warning: no rule named c\x1b[2Jd; ignored\n"));
  RunResult shown_names = run({"memo.txt"}, {.stdout_kind = Stdout::Terminal});
  EXPECT_THAT(shown_names.out, HasSubstr("no rule named a\\0b; ignored"));
  EXPECT_THAT(shown_names.out, HasSubstr("no rule named c\\u{1b}[2Jd; ignored"));
  fs::remove_all(work() / ".quorvel");

  // A file name is quoted in an error line.
  RunResult missing = run({"gone\x1b[2J.txt"}, {.stdout_kind = Stdout::Terminal});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_THAT(missing.out, HasSubstr("failed to read gone\\u{1b}[2J.txt"));
  EXPECT_THAT(missing.out, Not(HasSubstr("\x1b[2J")));
}

TEST_F(HostileInputEndToEnd, EveryFindingOfALongLineCarriesTheWholeLine) {
  // One line of 300 findings: the reports repeat the line for each, in pieces.
  std::string line;
  for (int i = 0; i < 150; ++i) line += "It is important to note that we delve into this. ";
  line.pop_back();
  write("memo.txt", "  " + line + "\n");
  RunResult json = run({"memo.txt", "--format", "json"});
  ASSERT_NE(json.exit_code, 2) << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_GE(report.at("diagnostics").size(), 300u);
  for (const auto& diagnostic : report.at("diagnostics")) {
    ASSERT_EQ(diagnostic.at("excerpt").get<std::string>(), line);
  }

  RunResult full = run({"memo.txt", "--format", "full"});
  std::size_t excerpts = 0;
  for (std::size_t at = full.out.find("\n  " + line + "\n"); at != std::string::npos;
       at = full.out.find("\n  " + line + "\n", at + 1)) {
    ++excerpts;
  }
  EXPECT_EQ(excerpts, report.at("diagnostics").size());
  EXPECT_NE(full.out.find("Human-likeness score: "), std::string::npos);
}

// A rule whose message is long, found once on each line of memo.txt: each
// report that repeats the message is far larger than the document.
class LongReportEndToEnd : public EndToEnd {
 protected:
  // The arguments that lint memo.txt with the rule.
  std::vector<std::string> write_long_message_lint(const std::string& message, int findings) {
    write("rules/style.yaml", "name: long\nversion: 0.1.0\n");
    write("rules/rules/widget.md",
          "---\nid: widget\nengine: phrase\nmessage: " + message + "\npatterns: ['\\bWidget\\b']\n---\n");
    std::string memo;
    for (int i = 0; i < findings; ++i) memo += "A Widget is here.\n";
    write("memo.txt", memo);
    return {"memo.txt", "--no-ai", "--rule-dir", "rules"};
  }
};

std::string repeated_words(std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += i == 0 ? "Widget" : " widget";
  return text;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The report formats that repeat each finding's message.
const std::vector<std::pair<const char*, std::vector<std::string>>> kLongReports = {
    {"json", {"--format", "json"}},
    {"full", {"--format", "full"}},
    {"list", {"--list"}},
};

TEST_F(LongReportEndToEnd, PeakMemoryDoesNotGrowWithTheReport) {
  // 20,000 findings of a 6 KB message: a 360 KB document whose reports each
  // pass 100 MB. They go out in pieces as they are written, so the peak is the
  // lint's own plus a buffer, whichever report is asked for.
  const std::string message = repeated_words(850);
  const std::vector<std::string> lint = write_long_message_lint(message, 20'000);
  const RunResult summary = run(lint, {.stdout_kind = Stdout::Pipe, .measure_memory = true});
  ASSERT_NE(summary.exit_code, 2) << summary.err;
  ASSERT_GT(summary.peak_memory_kb, 0u);
  for (const auto& [name, format] : kLongReports) {
    SCOPED_TRACE(name);
    const RunResult report = run(with(lint, format), {.stdout_kind = Stdout::Pipe, .measure_memory = true});
    ASSERT_EQ(report.exit_code, summary.exit_code) << report.err;
    EXPECT_GT(report.out.size(), std::size_t{100} << 20);
    EXPECT_EQ(occurrences(report.out, message), 20'000u);
    EXPECT_LT(report.peak_memory_kb, summary.peak_memory_kb + 32 * 1024);
  }
}

TEST_F(LongReportEndToEnd, AReaderThatLeavesPartWayEndsTheReportWithTheWriteError) {
  // Reports of several megabytes; the reader takes the first 100 KiB and
  // closes its end while the rest is still to be written.
  const std::vector<std::string> lint = write_long_message_lint(repeated_words(100), 5'000);
  constexpr std::size_t kRead = 100 * 1024;
  for (const auto& [name, format] : kLongReports) {
    SCOPED_TRACE(name);
    const RunResult whole = run(with(lint, format));
    ASSERT_GT(whole.out.size(), 20 * kRead);
    const RunResult cut = run(with(lint, format), {.stdout_kind = Stdout::Pipe, .pipe_read_limit = kRead});
    EXPECT_EQ(cut.exit_code, 2);
    EXPECT_EQ(cut.err, "quorvel: failed to write stdout: Broken pipe\n");
    ASSERT_EQ(cut.out.size(), kRead);
    EXPECT_EQ(cut.out, whole.out.substr(0, kRead));
  }
}

}  // namespace
}  // namespace quorvel::cli::e2e
