/*
 * Runs the terminal layer against a real pseudo-terminal, with the test reading and typing on the
 * master side while Tty works on the slave side. The fixture saves the slave's settings before a
 * Tty exists, and tests compare against that copy after the session ends. Escape sequences are
 * checked by draining the master, which also consumes them, so a drain before an action limits the
 * next one to that action's output. Process exits are tried in forked children that share the same
 * terminal.
 */
#include "term/tty.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::term {
namespace {

// A pseudo-terminal pair: the test plays the terminal on the master side.
class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process, which
    // would tie terminal signals to it.
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }

  // Everything the program wrote to the terminal so far.
  std::string drain() {
    std::string out;
    char bytes[4096];
    pollfd ready{master_, POLLIN, 0};
    // Output counts as finished after 50 ms of silence. Bytes read here are gone from the
    // terminal, so the next call starts from empty.
    while (::poll(&ready, 1, 50) > 0) {
      const ssize_t count = ::read(master_, bytes, sizeof bytes);
      if (count <= 0) break;
      out.append(bytes, static_cast<std::size_t>(count));
    }
    return out;
  }

  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  bool settings_equal_before() {
    termios now{};
    ::tcgetattr(slave_, &now);
    // Compares the four flag words; control characters and line speeds are left out.
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
           now.c_cflag == before_.c_cflag;
  }

  static std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(TtyTest, EntersModesAndRestoresExactlyOnce) {
  auto tty = Tty::open(slave_, slave_);
  ASSERT_TRUE(tty) << tty.error().message;
  termios raw{};
  ::tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_FALSE(Tty::open(slave_, slave_));  // one at a time
  const std::string entered = drain();
  EXPECT_NE(entered.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(entered.find("\x1b[?2004h"), std::string::npos);
  EXPECT_NE(entered.find("\x1b[>4;1m"), std::string::npos);

  (*tty)->restore();
  (*tty)->restore();
  // Destroys the Tty after two explicit restores. The counts of 1 below therefore cover the
  // destructor as well as the repeated call.
  tty->reset();
  EXPECT_TRUE(settings_equal_before());
  const std::string left = drain();
  EXPECT_EQ(count(left, "\x1b[?1049l"), 1u);
  EXPECT_EQ(count(left, "\x1b[?2004l"), 1u);
  EXPECT_EQ(count(left, "\x1b[?25h"), 1u);
  // A second session can start once the first is over.
  EXPECT_TRUE(Tty::open(slave_, slave_));
}

TEST_F(TtyTest, ReadsKeysPastesAndResizes) {
  auto tty = Tty::open(slave_, slave_);
  ASSERT_TRUE(tty);
  // Three events in one write: a plain key, a bracketed paste holding x, CR, y, and an ESC with
  // nothing after it. The CR inside the paste has to come out as a newline.
  type("a\x1b[200~x\ry\x1b[201~\x1b");
  auto first = (*tty)->read_event();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Event{KeyEvent{KeyCode::Char, U'a'}}));
  EXPECT_EQ(*(*tty)->read_event(), (Event{PasteEvent{"x\ny"}}));
  // The lone ESC comes once the short wait is over.
  EXPECT_EQ(*(*tty)->read_event(), (Event{KeyEvent{KeyCode::Esc}}));
  ::raise(SIGWINCH);
  // The signal came before this call, so the resize must be remembered until the next read.
  auto resized = (*tty)->read_event();
  ASSERT_TRUE(resized);
  EXPECT_TRUE(std::holds_alternative<ResizeEvent>(*resized));
}

TEST_F(TtyTest, DrawWritesTheFrame) {
  auto tty = Tty::open(slave_, slave_);
  ASSERT_TRUE(tty);
  // Throws away the sequences written on entry, so the search below sees the frame's bytes alone.
  drain();
  Buffer frame(Rect{0, 0, 4, 1});
  frame.set_text(0, 0, "hi", Style{}, 4);
  ASSERT_TRUE((*tty)->draw(frame));
  // The row is four cells wide, so "hi" is followed by two blanks, after a move to the top left
  // and a style reset.
  EXPECT_NE(drain().find("\x1b[1;1H\x1b[0mhi  "), std::string::npos);
}

TEST_F(TtyTest, NotATerminalLeavesEverythingAlone) {
  // Opens without error but is no terminal, so the failure has to come from Tty::open itself.
  const int file = ::open("/dev/null", O_RDWR);
  auto tty = Tty::open(file, file);
  ASSERT_FALSE(tty);
  EXPECT_FALSE(tty.error().message.empty());
  ::close(file);
  // Also shows that the failed attempt did not use up the one session allowed at a time.
  EXPECT_TRUE(Tty::open(slave_, slave_));  // nothing was left switched on
}

// Every way a process can leave once the terminal is switched: the settings
// come back and the modes are left exactly once.
TEST_F(TtyTest, RestoredOnEveryWayOut) {
  enum class Way { Returns, Unwinds, Terminates, Sigterm, Sighup, Sigint };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {
      {"normal end", Way::Returns},
      {"exception caught at the top, exit 101", Way::Unwinds},
      {"exception leaving a noexcept function", Way::Terminates},
      {"SIGTERM", Way::Sigterm},
      {"SIGHUP", Way::Sighup},
      {"SIGINT from outside", Way::Sigint},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    drain();
    // Settings belong to the terminal device and not to a process, so the parent can check what
    // the child left behind.
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        auto tty = Tty::open(slave_, slave_);
        if (!tty) ::_exit(3);
        switch (row.way) {
          // _exit runs no destructors, so the explicit restore() is what puts the terminal back in
          // this case.
          case Way::Returns: (*tty)->restore(); ::_exit(0);
          // Unwinding destroys tty before the handler below runs, so here the destructor does the
          // restoring.
          case Way::Unwinds: throw std::runtime_error("broken");
          // at(0) on an empty vector throws, and the exception cannot leave the noexcept lambda,
          // so std::terminate runs and the catch below is not reached. Whether tty is destroyed
          // first is up to the implementation, so the destructor cannot be relied on.
          case Way::Terminates: []() noexcept { (void)std::vector<int>().at(0); }(); break;
          // If a raised signal did not end the child, the break would lead to exit code 4 and the
          // WIFSIGNALED check would fail.
          case Way::Sigterm: ::raise(SIGTERM); break;
          case Way::Sighup: ::raise(SIGHUP); break;
          case Way::Sigint: ::raise(SIGINT); break;
        }
        ::_exit(4);
      } catch (const std::exception&) {
        ::_exit(101);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (row.way == Way::Returns) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else if (row.way == Way::Unwinds) {
      EXPECT_EQ(WEXITSTATUS(status), 101);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(settings_equal_before());
    const std::string written = drain();
    EXPECT_EQ(count(written, "\x1b[?1049h"), 1u);
    EXPECT_EQ(count(written, "\x1b[?1049l"), 1u);
    EXPECT_EQ(count(written, "\x1b[?2004l"), 1u);
  }
}

TEST(StderrHold, KeepsDiagnosticsOffTheScreenAndHandsThemBack) {
  std::string held;
  {
    StderrHold hold;
    // One line goes through stdio and one straight to the descriptor. Catching both means holding
    // the descriptor, not just the stream.
    std::fputs("quorvel: warning: judge unavailable\n", stderr);
    ::write(STDERR_FILENO, "raw\n", 4);
    held = hold.release();
  }
  EXPECT_EQ(held, "quorvel: warning: judge unavailable\nraw\n");
}

}  // namespace
}  // namespace quorvel::term
