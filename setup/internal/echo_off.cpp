/*
 * Hides typed input on a terminal for the life of one EchoOff object. Settings and earlier signal
 * actions are kept in file-level variables, because the handlers receive only a signal number.
 * Ending signals restore the terminal before taking their earlier effect; a stop restores it and a
 * continue hides input again.
 */
#include "setup/internal/echo_off.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace quorvel::setup::internal {
namespace {

// One scope at a time: the line-mode setup reads one answer at a time.
int g_fd = -1;
struct termios g_saved {};
struct termios g_quiet {};

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
std::array<struct sigaction, kEndingSignals.size()> g_previous_ending{};
struct sigaction g_previous_stop {};
struct sigaction g_previous_continue {};

// The signal is blocked while its own handler runs, so the raised one is delivered after the
// return, to the action just put back.
void restore_and_reraise(int signal_number) {
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal_number) ::sigaction(signal_number, &g_previous_ending[i], nullptr);
  }
  ::raise(signal_number);
}

// Ctrl+Z: the shell gets its echo back while the process is stopped.
void restore_and_stop(int) {
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
}

// restore_and_stop left SIGTSTP at its default, so its handler is installed again here for a
// second Ctrl+Z.
void quiet_again(int) {
  struct sigaction stop {};
  stop.sa_handler = restore_and_stop;
  ::sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &stop, nullptr);
  ::tcsetattr(g_fd, TCSANOW, &g_quiet);
}

void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, previous);
}

}  // namespace

EchoOff::EchoOff(int fd) {
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &g_saved) != 0) return;
  g_fd = fd;
  g_quiet = g_saved;
  g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  g_quiet.c_lflag |= ECHONL;
  // Handlers go in before echo goes off, so a signal arriving right after the switch already
  // restores it.
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    install(kEndingSignals[i], restore_and_reraise, &g_previous_ending[i]);
  }
  install(SIGTSTP, restore_and_stop, &g_previous_stop);
  install(SIGCONT, quiet_again, &g_previous_continue);
  // TCSANOW keeps what was typed ahead: it is the answer being waited for.
  ::tcsetattr(fd, TCSANOW, &g_quiet);
  active_ = true;
}

EchoOff::~EchoOff() {
  // Still false when the constructor returned early, with no settings or handlers to put back.
  if (!active_) return;
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &g_previous_ending[i], nullptr);
  }
  ::sigaction(SIGTSTP, &g_previous_stop, nullptr);
  ::sigaction(SIGCONT, &g_previous_continue, nullptr);
  g_fd = -1;
}

}  // namespace quorvel::setup::internal
