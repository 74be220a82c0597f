/*
 * Drives the real binary through tmux commands, each spawned as a child process whose output is
 * collected in a file under root_. start() launches a shell script in a detached pane, and that
 * script leaves the terminal settings and exit status as files beside the working folder. Screen
 * checks poll capture(), while exit_status() polls for the status file. The constructor must have
 * created the folders before any tmux command runs, because even the output file lives there.
 */
#include "tui/support/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace quorvel::tui::testing {

namespace fs = std::filesystem;

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPollEvery = std::chrono::milliseconds(50);

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so it
// closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a command and returns what it wrote to standard output.
std::string run_capturing(const std::vector<std::string>& argv, const fs::path& out_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to a file rather than a pipe, so a long screen cannot block the child while the
  // parent waits. Truncating drops the previous command's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // "no server running" once the pane has ended is expected, not news.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn. The list must end with a null
  // pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // A nonzero return is an error number, with no child to wait for. The test is marked failed and
  // the caller gets an empty string.
  if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    return {};
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child must have ended before its file is read, or the output could be cut short. Its exit
  // status is not passed on, so callers judge by the text alone.
  int status = 0;
  ::waitpid(child, &status, 0);
  return read_all(out_file);
}

}  // namespace

TmuxSession::TmuxSession(fs::path root) : root_(std::move(root)) {
  // A socket name of its own gives each process and root folder a separate tmux server, apart from
  // one the user may have running.
  socket_ = "quorvel-test-" + std::to_string(::getpid()) + "-" + root_.filename().string();
  fs::remove_all(root_);
  fs::create_directories(work());
  fs::create_directories(home());
}

TmuxSession::~TmuxSession() {
  // The server goes first: this command still writes its output file under root_, and the pane
  // works inside that folder.
  tmux_output({"kill-server"});
  fs::remove_all(root_);
}

std::string TmuxSession::tmux_output(std::vector<std::string> arguments) {
  // These are options of tmux itself and have to come before the subcommand. Reading /dev/null as
  // configuration keeps the user's own settings out.
  arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  return run_capturing(arguments, root_ / "tmux.out");
}

void TmuxSession::start(const std::string& arguments, std::uint16_t width) {
  // env -i starts from an empty environment, so the binary sees just the variables listed here and
  // the sanitizer options added below.
  std::string env = "env -i PATH=/usr/bin:/bin TERM=tmux-256color LANG=C.UTF-8 QUORVEL_NO_UPDATE_CHECK=1 HOME=" +
                    quoted(home().string()) + " XDG_CONFIG_HOME=" + quoted((root_ / "xdg-config").string()) +
                    " XDG_CACHE_HOME=" + quoted((root_ / "xdg-cache").string()) +
                    " XDG_DATA_HOME=" + quoted((root_ / "xdg-data").string());
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) env += std::string(" ") + passed + "=" + quoted(value);
  }
  const std::string r = root_.string();
  // `arguments` is left unquoted so that the shell splits it and honours redirections. `$?` is
  // read straight after the program, before another command replaces it. The status is renamed
  // into place last, so once "status" exists, both it and stty-after are complete.
  const std::string script = "stty -a > " + quoted(r + "/stty-before") + "; " + env + " " + QUORVEL_BINARY + " " +
                             arguments + " 2> " + quoted(r + "/stderr") + "; echo $? > " + quoted(r + "/status.tmp") +
                             "; stty -a > " + quoted(r + "/stty-after") + "; mv " + quoted(r + "/status.tmp") + " " +
                             quoted(r + "/status");
  tmux_output({"new-session", "-d", "-x", std::to_string(width), "-y", "30", "-c", work().string(), "sh", "-c",
               script});
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "0"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux_output(arguments);
}

void TmuxSession::paste(const std::string& text) {
  // The "--" ends tmux's options, so text beginning with a dash is still taken as text.
  tmux_output({"set-buffer", "-b", "test", "--", text});
  tmux_output({"paste-buffer", "-p", "-b", "test", "-t", "0"});
}

void TmuxSession::paste_file(const fs::path& path) {
  tmux_output({"load-buffer", "-b", "test", path.string()});
  tmux_output({"paste-buffer", "-p", "-b", "test", "-t", "0"});
}

std::string TmuxSession::capture(bool colours) {
  if (colours) return tmux_output({"capture-pane", "-p", "-e", "-t", "0"});
  return tmux_output({"capture-pane", "-p", "-t", "0"});
}

bool TmuxSession::wait_until(const std::function<bool(const std::string&)>& done, bool colours) {
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(capture(colours))) return true;
    std::this_thread::sleep_for(kPollEvery);
  }
  // This takes a fresh capture, so the message can show a slightly later screen than the last one
  // tested.
  ADD_FAILURE() << "the screen never showed what was waited for; it shows:\n" << capture(colours);
  return false;
}

bool TmuxSession::wait_for(const std::string& text, bool colours) {
  return wait_until([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, colours);
}

std::optional<int> TmuxSession::program_pid() {
  // tmux reports the pane's own process, which is the shell running the script. The program is a
  // child of it, so the shell's child list is read from /proc; that list is empty while no child
  // runs. Running out of time returns nullopt without failing the test.
  const std::string shell = tmux_output({"display-message", "-p", "-t", "0", "#{pane_pid}"});
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string children = read_all("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                                          std::to_string(std::atoi(shell.c_str())) + "/children");
    if (!children.empty()) return std::atoi(children.c_str());
    std::this_thread::sleep_for(kPollEvery);
  }
  return std::nullopt;
}

std::optional<int> TmuxSession::exit_status() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(root_ / "status")) return std::atoi(read_all(root_ / "status").c_str());
    std::this_thread::sleep_for(kPollEvery);
  }
  ADD_FAILURE() << "quorvel did not end; the screen shows:\n" << capture();
  return std::nullopt;
}

std::string TmuxSession::settings_before() { return read_all(root_ / "stty-before"); }
// The script writes this file after the program ends, so call exit_status() first to be sure it is
// there.
std::string TmuxSession::settings_after() { return read_all(root_ / "stty-after"); }

}  // namespace quorvel::tui::testing
