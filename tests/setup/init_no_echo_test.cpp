// `quorvel init` with standard input on a terminal and standard output
// redirected: the API key must not echo, and the terminal's settings must come
// back however the run ends. The terminal is the pseudo-terminal of
// `script`, whose session log holds everything the terminal showed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;

// Drives init through a pseudo-terminal and reads what it left in files. start() launches the
// session and returns the typing end of a pipe, type() writes to it, wait_for_output() polls the
// redirected output, and finish() ends the session. The key may be typed only after its prompt has
// appeared, since earlier input could still echo. The recorded files are read after finish(), when
// nothing writes to them any more.
constexpr const char* kKeyPrompt = "Anthropic API key (Enter to skip and use $ANTHROPIC_API_KEY): ";

class InitWithoutEcho : public EndToEnd {
 protected:
  // Starts `script` running init inside a shell that records `stty -a` before
  // and after; gives the descriptor that types into the terminal.
  int start() {
    int typed[2];
    if (::pipe(typed) != 0) ADD_FAILURE() << "pipe";
    // The trap keeps the shell alive after Ctrl-C, so it can still record the exit status and the
    // settings. It runs a command instead of being empty because an ignored signal would be
    // inherited by init, while a trapped one is reset to its default there. Semicolons let the
    // later steps run even when init fails.
    const std::string command = "trap 'true' INT; stty -a > stty-before; " + std::string(QUORVEL_BINARY) +
                                " init > out.txt 2> err.txt; echo $? > exit-code; stty -a > stty-after";
    // This is the complete environment of the session: execve passes on nothing else, so a
    // variable set for the test process, such as an API key, cannot change the questions.
    std::vector<std::string> env = {"HOME=" + (root_ / "home").string(),
                                    "XDG_CONFIG_HOME=" + (root_ / "xdg-config").string(),
                                    "XDG_CACHE_HOME=" + (root_ / "xdg-cache").string(),
                                    "PATH=/usr/bin:/bin",
                                    "SHELL=/bin/sh",
                                    "NO_COLOR=1",
                                    "CI=1",
                                    "QUORVEL_NO_UPDATE_CHECK=1"};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(passed)) env.push_back(std::string(passed) + "=" + value);
    }
    child_ = ::fork();
    if (child_ == 0) {
      // The shell command and the session log use relative names, so the folder must be set before
      // script starts.
      if (::chdir(work().c_str()) != 0) ::_exit(120);
      ::dup2(typed[0], 0);
      const int out = ::open("script-out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(typed[1]);
      // Echo is forced on for the pseudo-terminal, so typed text reaches session.log unless init
      // turns echo off. Without that, a missing key in the log would prove nothing.
      std::vector<std::string> argv = {"/usr/bin/script", "-q", "-E", "always", "-c", command, "session.log"};
      std::vector<char*> args, envp;
      // The pointers refer into argv and env, which must stay unchanged until execve. Both arrays
      // end with a null pointer, as execve requires.
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(122);
    }
    ::close(typed[0]);
    // The caller owns this descriptor and hands it to finish(), which closes it.
    return typed[1];
  }

  void type(int fd, std::string_view text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Waits until the redirected output holds `text`.
  bool wait_for_output(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // Searches the whole file each time, so text printed earlier matches at once. Wait for
      // something not shown before.
      if (read_file(work() / "out.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Closing first gives script the end of its input; waitpid then blocks until it exits. The
  // status is not used, as init's own is in the exit-code file.
  void finish(int fd) {
    ::close(fd);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }

  pid_t child_ = -1;
};

TEST_F(InitWithoutEcho, KeyDoesNotEchoAndTheTerminalIsRestored) {
  const int fd = start();
  // These answers may echo, so they can be sent ahead without waiting for their prompts.
  type(fd, "1\nclaude-typed-model\n");
  ASSERT_TRUE(wait_for_output(kKeyPrompt));
  type(fd, "sk-secret-123456\n");
  // This prompt follows the key question, so the key has been read by the time it appears.
  ASSERT_TRUE(wait_for_output("[y/N]: "));
  type(fd, "n\nn\nn\n");
  finish(fd);

  const std::string session = read_file(work() / "session.log");
  EXPECT_NE(session.find("claude-typed-model"), std::string::npos) << session;  // other answers echo
  EXPECT_EQ(session.find("sk-secret"), std::string::npos) << session;
  EXPECT_EQ(read_file(work() / "out.txt").find("sk-secret"), std::string::npos);
  EXPECT_EQ(read_file(work() / "exit-code"), "0\n");
  EXPECT_NE(read_file(root_ / "home" / ".quorvel" / "credentials").find("\nANTHROPIC_API_KEY=sk-secret-123456\n"),
            std::string::npos);
  EXPECT_EQ(read_file(work() / "stty-after"), read_file(work() / "stty-before"));
}

TEST_F(InitWithoutEcho, InterruptAtTheKeyRestoresEchoAndWritesNothing) {
  const int fd = start();
  type(fd, "1\n\n");
  ASSERT_TRUE(wait_for_output(kKeyPrompt));
  // Byte 3 is Ctrl-C, which the terminal turns into SIGINT. No newline precedes it, so the key is
  // never submitted.
  type(fd, "sk-secret\x03");
  finish(fd);

  // 128 plus 2, the number of SIGINT.
  EXPECT_EQ(read_file(work() / "exit-code"), "130\n");
  EXPECT_EQ(read_file(work() / "session.log").find("sk-secret"), std::string::npos);
  EXPECT_EQ(read_file(work() / "stty-after"), read_file(work() / "stty-before"));
  EXPECT_FALSE(fs::exists(work() / ".quorvel"));
}

}  // namespace
}  // namespace quorvel::cli::e2e
