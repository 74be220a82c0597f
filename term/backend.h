// Where frames are drawn and events come from: the real terminal (term/tty.h)
// or, for tests, MemoryBackend, whose screen is a Buffer that tests read and
// whose events are queued by the test.
//
//   MemoryBackend backend(100, 30);
//   backend.push(KeyEvent{KeyCode::Char, U'x'});
//   auto status = draw_frame(backend, [&](Buffer& frame) { render(frame); });
//   EXPECT_EQ(backend.screen().row_text(0), "...");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "core/result.h"
#include "term/buffer.h"
#include "term/event.h"

namespace quorvel::term {

struct Size {
  std::uint16_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual core::Result<Size> size() = 0;
  // Shows the whole buffer, replacing everything on the screen.
  virtual core::Status<> draw(const Buffer& buffer) = 0;
  // Blocks until the next event.
  virtual core::Result<Event> read_event() = 0;
};

// A fresh buffer of the backend's current size, filled by `render`, then drawn.
core::Status<> draw_frame(Backend& backend, const std::function<void(Buffer&)>& render);

class MemoryBackend final : public Backend {
 public:
  MemoryBackend(std::uint16_t width, std::uint16_t height);

  // The next size() answers this; queues nothing.
  void resize(std::uint16_t width, std::uint16_t height);
  void push(Event event);

  // The last frame drawn (blank before the first).
  const Buffer& screen() const { return screen_; }
  // Every row's symbols, each followed by "\n".
  std::string screen_text() const;
  std::size_t frames_drawn() const { return frames_; }

  core::Result<Size> size() override;
  core::Status<> draw(const Buffer& buffer) override;
  // The queued events in order; with none left, the error "no more input".
  core::Result<Event> read_event() override;

 private:
  Size size_;
  Buffer screen_;
  std::deque<Event> events_;
  std::size_t frames_ = 0;
};

}  // namespace quorvel::term
