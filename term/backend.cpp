/*
 * Connects drawing code to a backend: draw_frame asks for the size, lets the callback fill a new
 * buffer of that size and hands it over whole, while MemoryBackend stands in for a terminal with a
 * stored screen and an event queue.
 */
#include "term/backend.h"

namespace quorvel::term {

core::Status<> draw_frame(Backend& backend, const std::function<void(Buffer&)>& render) {
  auto size = backend.size();
  // A failed size query returns before the callback has run.
  if (!size) return core::fail(size.error());
  Buffer frame(Rect{0, 0, size->width, size->height});
  render(frame);
  return backend.draw(frame);
}

MemoryBackend::MemoryBackend(std::uint16_t width, std::uint16_t height)
    : size_{width, height}, screen_(Rect{0, 0, width, height}) {}

// The stored screen keeps its old dimensions until the next draw replaces it.
void MemoryBackend::resize(std::uint16_t width, std::uint16_t height) { size_ = {width, height}; }

void MemoryBackend::push(Event event) { events_.push_back(std::move(event)); }

std::string MemoryBackend::screen_text() const {
  std::string out;
  for (std::uint16_t y = 0; y < screen_.area().height; ++y) out += screen_.row_text(y) + "\n";
  return out;
}

core::Result<Size> MemoryBackend::size() { return size_; }

core::Status<> MemoryBackend::draw(const Buffer& buffer) {
  screen_ = buffer;
  ++frames_;
  return core::Ok{};
}

core::Result<Event> MemoryBackend::read_event() {
  if (events_.empty()) return core::fail_message("no more input");
  Event next = std::move(events_.front());
  events_.pop_front();
  return next;
}

}  // namespace quorvel::term
