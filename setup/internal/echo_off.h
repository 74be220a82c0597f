// Turns a terminal's echo off for one scope (line feeds still echo, so the
// cursor moves on after Enter) and turns it back on when the scope ends or a
// signal that stops or ends the process arrives.
#pragma once

namespace quorvel::setup::internal {

class EchoOff {
 public:
  // Does nothing when `fd` is no terminal.
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
};

}  // namespace quorvel::setup::internal
