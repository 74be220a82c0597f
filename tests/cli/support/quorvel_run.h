// Running the built quorvel executable the way a user or a CI job does: in a
// temporary folder with its own HOME and XDG folders, no credentials, no
// colour and no update check, with standard input from a file (or a
// pseudo-terminal) and both outputs captured.
//
//   class MyTest : public EndToEnd {};
//   RunResult result = run({"memo.txt", "--format", "json"}, {.stdin_text = "..."});
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::cli::e2e {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  // With RunOptions::measure_memory: the child's peak resident memory.
  std::uint64_t peak_memory_kb = 0;
};

// Where the child's standard output goes.
// Terminal puts standard output and standard error on one pseudo-terminal;
// `out` then holds everything the terminal was sent. Pipe is a pipe the test
// reads as the child writes, closing its end after `pipe_read_limit` bytes.
enum class Stdout { File, ClosedPipe, DevFull, Terminal, Pipe };

struct RunOptions {
  std::string stdin_text;
  // Standard input on a pseudo-terminal, fed `stdin_text` and then end of input.
  bool stdin_terminal = false;
  Stdout stdout_kind = Stdout::File;
  std::size_t pipe_read_limit = SIZE_MAX;
  // Runs the binary under /usr/bin/time, whose figure counts the binary alone
  // (a child's own peak would include the test process it was forked from).
  bool measure_memory = false;
  std::map<std::string, std::string> env;  // added to the isolated environment
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// The number of diagnostics in a JSON report.
std::size_t diagnostic_count(const std::string& json_report);

// The severity of its first diagnostic.
std::string first_severity(const std::string& json_report);

// One warning of core/no-legalese, with a machine-applicable fix.
inline constexpr const char* kOneWarning = "Pursuant to the agreement, the fee is due.\n";
// Two of them.
inline constexpr const char* kTwoWarnings =
    "Pursuant to the lease, rent is due. Pursuant to the deed, land is ours.\n";
// An error of core/no-en-dash.
inline constexpr const char* kOneError = "The court\u2013ordered remedy failed.\n";

// Each test gets a fresh root folder: work/ is the working folder, home/ HOME.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path work() const { return root_ / "work"; }

  // Writes a file under work().
  std::filesystem::path write(const std::string& name, const std::string& text);

  // Runs the binary in work() with `args`. Unless `stdin_terminal`, standard
  // input is a file, so a bare call never sees a terminal.
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

  std::filesystem::path root_;

 private:
  std::vector<std::string> environment(const RunOptions& options) const;
};

}  // namespace quorvel::cli::e2e
