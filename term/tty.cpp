/*
 * Holds the terminal while a Tty is in use: open saves the settings, enters raw mode, fills the
 * file-wide `active`, installs the handlers and then enters the screen modes. restore(), a fatal
 * signal and std::terminate all go through restore_now, where the first to clear active.on puts
 * the terminal back. read_event waits on the input and on a pipe written by the SIGWINCH handler,
 * and queues what they yield. StderrHold works apart from this, swapping descriptor 2 for a
 * temporary file and back.
 */
#include "term/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>

#include "term/input_decoder.h"

namespace quorvel::term {

namespace {

// Alternate screen, bracketed paste, modifyOtherKeys level 1, cursor hidden.
constexpr char kEnterModes[] = "\x1b[?1049h\x1b[?2004h\x1b[>4;1m\x1b[?25l";
// Colours are reset and the cursor shown before the alternate screen is left, which comes last.
constexpr char kLeaveModes[] = "\x1b[>4;0m\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
// How long a lone ESC waits for the rest of a sequence.
constexpr int kEscapeWaitMs = 30;
// Each entry pairs by index with SavedHandlers::restored, whose three slots must cover this list.
constexpr int kRestoredSignals[] = {SIGTERM, SIGHUP, SIGINT};

// What the signal handlers need: plain values, written before they are
// installed and read only through the atomic flag.
struct Active {
  std::atomic<bool> on{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  int winch_write = -1;
};
Active active;

struct SavedHandlers {
  struct sigaction restored[3];
  struct sigaction winch;
  std::terminate_handler terminate = nullptr;
};

std::string system_text(int code) { return std::strerror(code); }

// write may take only part of the bytes or be interrupted, so it goes on from where it stopped. On
// false, errno still holds the cause.
bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Async-signal-safe: write(2), tcsetattr(3) and a lock-free exchange only.
void restore_now() {
  // The exchange lets one caller through, so a signal arriving during restore() does not write the
  // sequences a second time.
  if (!active.on.exchange(false)) return;
  write_all(active.out_fd, kLeaveModes, sizeof kLeaveModes - 1);
  ::tcsetattr(active.in_fd, TCSANOW, &active.saved);
}

void on_fatal_signal(int signal_number) {
  // The terminal is put back first; the default action and the raised signal then end the process
  // with that signal as its cause.
  restore_now();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_winch(int) {
  const int saved_errno = errno;
  const char byte = 'w';
  // The result can be ignored for a full pipe: the bytes already in it will wake read_event. errno
  // is put back because the interrupted code may be about to read it.
  [[maybe_unused]] const ssize_t ignored = ::write(active.winch_write, &byte, 1);
  errno = saved_errno;
}

SavedHandlers* terminate_chain = nullptr;

[[noreturn]] void on_terminate() {
  restore_now();
  if (terminate_chain != nullptr && terminate_chain->terminate != nullptr) terminate_chain->terminate();
  std::abort();
}

}  // namespace

struct Tty::State {
  int in_fd = -1;
  int out_fd = -1;
  int winch_read = -1;
  int winch_write = -1;
  bool restored = false;
  SavedHandlers handlers;
  InputDecoder decoder;
  std::deque<Event> queue;
};

Tty::Tty(int in_fd, int out_fd) : state_(std::make_unique<State>()) {
  state_->in_fd = in_fd;
  state_->out_fd = out_fd;
}

Tty::~Tty() { restore(); }

core::Result<std::unique_ptr<Tty>> Tty::open(int in_fd, int out_fd) {
  if (active.on.load()) return core::fail_message("the terminal is already in use");
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) return core::fail_message(system_text(errno));
  termios raw = saved;
  ::cfmakeraw(&raw);
  if (::tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) return core::fail_message(system_text(errno));

  std::unique_ptr<Tty> tty(new Tty(in_fd, out_fd));
  State& state = *tty->state_;
  int pipe_ends[2] = {-1, -1};
  // Nonblocking for both ends: the handler must not stall on a full pipe, and the draining loop
  // must stop on an empty one.
  const bool piped = ::pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) == 0;
  // Kept now because the calls below may change errno. The failure is handled only after the
  // handlers are installed, as restore() puts back what they replaced.
  const int pipe_error = errno;
  state.winch_read = pipe_ends[0];
  state.winch_write = pipe_ends[1];

  active.in_fd = in_fd;
  active.out_fd = out_fd;
  active.saved = saved;
  active.winch_write = state.winch_write;
  // Set after the other fields, so a handler that finds the flag on also finds them filled.
  active.on.store(true);

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    ::sigaction(kRestoredSignals[i], &action, &state.handlers.restored[i]);
  }
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  ::sigaction(SIGWINCH, &winch, &state.handlers.winch);
  terminate_chain = &state.handlers;
  state.handlers.terminate = std::set_terminate(on_terminate);

  if (!piped) {
    tty->restore();
    return core::fail_message(system_text(pipe_error));
  }
  if (!write_all(out_fd, kEnterModes, sizeof kEnterModes - 1)) {
    // restore() makes system calls of its own, which could overwrite the cause.
    const int code = errno;
    tty->restore();
    return core::fail_message(system_text(code));
  }
  return tty;
}

void Tty::restore() {
  State& state = *state_;
  if (state.restored) return;
  state.restored = true;
  // The terminal goes first, while the handlers still stand; the pipe is closed only once SIGWINCH
  // no longer leads to on_winch.
  restore_now();
  for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    ::sigaction(kRestoredSignals[i], &state.handlers.restored[i], nullptr);
  }
  ::sigaction(SIGWINCH, &state.handlers.winch, nullptr);
  std::set_terminate(state.handlers.terminate);
  terminate_chain = nullptr;
  if (state.winch_read >= 0) ::close(state.winch_read);
  if (state.winch_write >= 0) ::close(state.winch_write);
  state.winch_read = state.winch_write = -1;
  active.winch_write = -1;
}

core::Result<Size> Tty::size() {
  winsize window{};
  if (::ioctl(state_->out_fd, TIOCGWINSZ, &window) != 0) {
    return core::fail_message("failed to read the terminal size: " + system_text(errno));
  }
  // A terminal that reports zero for either side is taken as 80 by 24.
  if (window.ws_col == 0 || window.ws_row == 0) return Size{80, 24};
  return Size{window.ws_col, window.ws_row};
}

core::Status<> Tty::draw(const Buffer& buffer) {
  const std::string bytes = render_full(buffer);
  if (!write_all(state_->out_fd, bytes.data(), bytes.size())) {
    return core::fail_message("failed to write to the terminal: " + system_text(errno));
  }
  return core::Ok{};
}

core::Result<Event> Tty::read_event() {
  State& state = *state_;
  while (state.queue.empty()) {
    pollfd fds[2] = {{state.in_fd, POLLIN, 0}, {state.winch_read, POLLIN, 0}};
    // Only an unfinished sequence limits the wait; otherwise poll sleeps until something arrives.
    const int timeout = state.decoder.has_pending() ? kEscapeWaitMs : -1;
    const int ready = ::poll(fds, state.winch_read >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      // SIGWINCH interrupts poll despite SA_RESTART; its byte is in the pipe by then, so the next
      // poll returns at once.
      if (errno == EINTR) continue;
      return core::fail_message("failed to read the terminal: " + system_text(errno));
    }
    if (ready == 0) {
      // Nothing followed in time, so the decoder gives up waiting and a lone ESC can become a key.
      state.decoder.flush();
    } else {
      if ((fds[1].revents & POLLIN) != 0) {
        char drained[64];
        // Emptying the pipe folds several quick resizes into one event with the current size.
        while (::read(state.winch_read, drained, sizeof drained) > 0) {
        }
        if (auto size_now = size()) state.queue.push_back(ResizeEvent{size_now->width, size_now->height});
      }
      // A hangup is read as well, so that it ends in the end-of-input error below instead of
      // waking poll again and again.
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char bytes[65536];
        const ssize_t count = ::read(state.in_fd, bytes, sizeof bytes);
        if (count < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          return core::fail_message("failed to read the terminal: " + system_text(errno));
        }
        if (count == 0) return core::fail_message("failed to read the terminal: end of input");
        state.decoder.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      }
    }
    for (Event& event : state.decoder.take()) state.queue.push_back(std::move(event));
  }
  Event next = std::move(state.queue.front());
  state.queue.pop_front();
  return next;
}

StderrHold::StderrHold() {
  // Text buffered so far belongs on the real standard error, so it is flushed before the switch.
  std::fflush(stderr);
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  saved_ = ::dup(STDERR_FILENO);
  if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
    file_ = nullptr;
  }
}

StderrHold::~StderrHold() { release(); }

std::string StderrHold::release() {
  if (file_ == nullptr) return {};
  // Flushed while descriptor 2 still points at the file, so buffered text is held too.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::string held;
  constexpr std::size_t kMaxHeld = 1u << 20;
  // The duplicated descriptor shares its offset with file_, which therefore stands behind the last
  // write.
  std::rewind(file_);
  char chunk[4096];
  std::size_t count = 0;
  while (held.size() < kMaxHeld && (count = std::fread(chunk, 1, sizeof chunk, file_)) > 0) {
    held.append(chunk, std::min(count, kMaxHeld - held.size()));
  }
  std::fclose(file_);
  file_ = nullptr;
  return held;
}

}  // namespace quorvel::term
