// The real terminal: raw mode, the alternate screen, bracketed paste and
// modified-key reports (so Ctrl+Enter arrives as CSI 13;5u or CSI 27;5;13~)
// are switched on by Tty::open and put back by restore(), which runs exactly
// once on every way out: a call, the destructor, std::terminate, and SIGTERM,
// SIGHUP or SIGINT sent from outside (raw mode delivers Ctrl+C as a key).
//
//   auto tty = Tty::open(STDIN_FILENO, STDOUT_FILENO);
//   if (!tty) return fail(tty.error());
//   while (...) { draw_frame(**tty, render); auto event = (*tty)->read_event(); }
//   (*tty)->restore();
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "core/result.h"
#include "term/backend.h"

namespace quorvel::term {

class Tty final : public Backend {
 public:
  // Raw mode on `in_fd` (its failure is returned as the system's text, the
  // terminal untouched), then the screen modes on `out_fd` (a failure restores
  // raw mode first). One Tty at a time per process.
  static core::Result<std::unique_ptr<Tty>> open(int in_fd, int out_fd);
  ~Tty() override;
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // Leaves the screen modes and raw mode; later calls do nothing.
  void restore();

  core::Result<Size> size() override;
  core::Status<> draw(const Buffer& buffer) override;
  // Keys, pastes and resizes (SIGWINCH through a self-pipe). A lone Esc is
  // reported once no further byte follows within a short wait.
  core::Result<Event> read_event() override;

 private:
  Tty(int in_fd, int out_fd);
  struct State;
  std::unique_ptr<State> state_;
};

// Standard error sent to a hidden file for one scope, so that diagnostics
// written meanwhile (by any code) do not land on a full-screen display.
// release() puts standard error back and returns what was written (at most
// 1 MiB of it); the destructor releases too.
class StderrHold {
 public:
  StderrHold();
  ~StderrHold();
  StderrHold(const StderrHold&) = delete;
  StderrHold& operator=(const StderrHold&) = delete;
  std::string release();

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace quorvel::term
