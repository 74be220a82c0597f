/*
 * Starts the executable named by QUORVEL_BINARY in a child process and gathers its exit code, its
 * outputs and, on request, its peak memory. EndToEnd::run prepares the files, pipe, terminals,
 * arguments and environment, then forks, and exec_in_child wires descriptors 0 to 2 before the
 * exec. The parent closes its copies of the child's ends, reads a pipe or terminal while the child
 * runs, and reads output files only after waitpid. SetUp has to come first, since the working
 * folder and the captured files lie under root_.
 */
#include "cli/support/quorvel_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quorvel::cli::e2e {

namespace fs = std::filesystem;

namespace {

// A failure is recorded without ending the test, and -1 tells run to go on without this terminal.
int open_terminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return -1;
  }
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) ADD_FAILURE() << "pseudo-terminal not usable";
  return master;
}

// Filled in before the fork, so both processes hold a copy. A descriptor of -1 means not used, and
// the parent's later closes depend on that.
struct ChildIo {
  fs::path in, out, err;
  Stdout stdout_kind = Stdout::File;
  std::string terminal_name;  // standard input's terminal, when not empty
  int output_terminal = -1;   // Stdout::Terminal: both outputs' terminal, opened before the fork
  int pipe[2] = {-1, -1};     // ClosedPipe: the read end is closed before the first write
};

// What the child writes to `fd`, read as it comes (so a full buffer never
// stalls it) until it closes its end or `limit` bytes have come.
std::string read_output(int fd, std::size_t limit) {
  std::string read;
  char buffer[65536];
  while (read.size() < limit) {
    // The request shrinks near the limit: with a limit of 70000 and a first read of 65536 bytes,
    // the next asks for at most 4464.
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - read.size()));
    if (got > 0) {
      read.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // a terminal's read fails once the child has closed its end
    }
  }
  return read;
}

// The last line of /usr/bin/time's report: the peak in kilobytes.
std::uint64_t peak_memory_in(const fs::path& report) {
  // A missing report reads as empty text, so it ends in the failure below and a peak of 0.
  std::istringstream lines(read_file(report));
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << "no peak memory figure in " << report << ": " << last;
    return 0;
  }
  return std::stoull(last);
}

// The pointers borrow the strings' buffers, so `texts` must stay alive and unchanged until execve,
// which also needs the closing null.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Must not return, or a second copy of the test would carry on in the child. _exit skips the exit
// handlers and buffered output inherited from the parent. Exit code 120 means the folder change
// failed, 121 an open, 122 the exec itself.
[[noreturn]] void exec_in_child(const fs::path& folder, const ChildIo& io, std::vector<std::string>& argv,
                                std::vector<std::string>& envp) {
  if (::chdir(folder.c_str()) != 0) ::_exit(120);
  const int in_fd =
      io.terminal_name.empty() ? ::open(io.in.c_str(), O_RDONLY) : ::open(io.terminal_name.c_str(), O_RDWR);
  int out_fd = -1;
  switch (io.stdout_kind) {
    case Stdout::File: out_fd = ::open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
    case Stdout::DevFull: out_fd = ::open("/dev/full", O_WRONLY); break;
    case Stdout::Terminal: out_fd = io.output_terminal; break;
    // The child drops its own copy of the read end. Otherwise it would count as a reader itself,
    // and its writes would not fail once the parent had closed the other copy.
    case Stdout::ClosedPipe:
    case Stdout::Pipe:
      ::close(io.pipe[0]);
      out_fd = io.pipe[1];
      break;
  }
  const int err_fd = io.stdout_kind == Stdout::Terminal ? ::dup(out_fd)
                                                       : ::open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(121);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  std::vector<char*> args = pointers_to(argv);
  std::vector<char*> env = pointers_to(envp);
  ::execve(args[0], args.data(), env.data());
  ::_exit(122);
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of its statement, so the text has left the buffer before
// a child is started to read it.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t diagnostic_count(const std::string& json_report) {
  return nlohmann::json::parse(json_report).at("diagnostics").size();
}

// A report without diagnostics makes at(0) throw, as malformed JSON does in parse, and the test
// fails.
std::string first_severity(const std::string& json_report) {
  return nlohmann::json::parse(json_report).at("diagnostics").at(0).at("severity").get<std::string>();
}

// The process id and test name keep tests running side by side apart; the removal clears what an
// earlier process with the same id may have left.
void EndToEnd::SetUp() {
  root_ = fs::temp_directory_path() / ("quorvel-e2e-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(root_);
  fs::create_directories(work());
  fs::create_directories(root_ / "home");
}

void EndToEnd::TearDown() { fs::remove_all(root_); }

fs::path EndToEnd::write(const std::string& name, const std::string& text) {
  write_file(work() / name, text);
  return work() / name;
}

// Built from nothing rather than from the test process's environment, so a key or setting of the
// developer's machine does not reach the child.
std::vector<std::string> EndToEnd::environment(const RunOptions& options) const {
  std::map<std::string, std::string> env = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "xdg-config").string()},
      {"XDG_CACHE_HOME", (root_ / "xdg-cache").string()},
      {"XDG_DATA_HOME", (root_ / "xdg-data").string()},
      {"CI", "1"},
      {"NO_COLOR", "1"},
      {"PATH", "/usr/bin:/bin"},
      // A local model is looked up in the (empty) cache only, never downloaded.
      {"HF_HUB_OFFLINE", "1"},
  };
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) env[passed] = value;
  }
  // Applied last, so a test can replace a default, even with an empty value, but cannot remove
  // one.
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> lines;
  for (const auto& [key, value] : env) lines.push_back(key + "=" + value);
  return lines;
}

RunResult EndToEnd::run(const std::vector<std::string>& args, const RunOptions& options) {
  ChildIo io{.in = root_ / "stdin", .out = root_ / "stdout", .err = root_ / "stderr", .stdout_kind = options.stdout_kind};
  write_file(io.in, options.stdin_text);
  const int terminal = options.stdin_terminal ? open_terminal() : -1;
  // Copied into a string at once, because ptsname may reuse its buffer when the output terminal's
  // name is asked for below.
  if (terminal >= 0) io.terminal_name = ::ptsname(terminal);
  const bool piped = options.stdout_kind == Stdout::ClosedPipe || options.stdout_kind == Stdout::Pipe;
  if (piped && ::pipe(io.pipe) != 0) ADD_FAILURE() << "pipe";
  const int output_terminal = options.stdout_kind == Stdout::Terminal ? open_terminal() : -1;
  // The child's end is opened here, so the parent's reads see no hang-up
  // before the child has started.
  if (output_terminal >= 0) io.output_terminal = ::open(::ptsname(output_terminal), O_RDWR | O_NOCTTY);
  const fs::path peak_report = root_ / "peak-memory";
  std::vector<std::string> argv = {QUORVEL_BINARY};
  if (options.measure_memory) argv = {"/usr/bin/time", "-q", "-f", "%M", "-o", peak_report.string(), QUORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = environment(options);

  const pid_t child = ::fork();
  if (child == 0) exec_in_child(work(), io, argv, envp);
  if (terminal >= 0) {
    // A line, then end of input at the start of the next line.
    const std::string typed = options.stdin_text + "\x04";
    if (::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ADD_FAILURE();
  }
  // While the parent holds these copies the child's end still counts as open, and the reads below
  // would not see the end of output.
  if (io.pipe[1] >= 0) ::close(io.pipe[1]);
  if (io.output_terminal >= 0) ::close(io.output_terminal);
  std::string shown;
  if (io.pipe[0] >= 0) {
    // Once the limit is reached the close below leaves a child that is still writing with a broken
    // pipe.
    if (options.stdout_kind == Stdout::Pipe) shown = read_output(io.pipe[0], options.pipe_read_limit);
    ::close(io.pipe[0]);
  }
  if (output_terminal >= 0) {
    shown = read_output(output_terminal, SIZE_MAX);
    ::close(output_terminal);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Kept open until the child has ended, since closing this side earlier would hang up its
  // standard input.
  if (terminal >= 0) ::close(terminal);
  RunResult result;
  // A child ended by a signal gets the shell's convention: signal 13 gives 141.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (options.measure_memory) result.peak_memory_kb = peak_memory_in(peak_report);
  // DevFull and ClosedPipe match none of these branches and leave `out` empty.
  if (options.stdout_kind == Stdout::File) result.out = read_file(io.out);
  if (options.stdout_kind == Stdout::Pipe) result.out = std::move(shown);
  // The error file is not opened for a terminal run, so reading it could return the text of an
  // earlier run in the same test.
  if (options.stdout_kind == Stdout::Terminal) {
    result.out = std::move(shown);
  } else {
    result.err = read_file(io.err);
  }
  return result;
}

}  // namespace quorvel::cli::e2e
