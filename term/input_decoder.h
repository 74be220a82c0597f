// Turns the bytes a terminal sends into events. Bytes may arrive split at any
// point: an incomplete sequence waits for the next feed. A lone Esc cannot be
// told from the start of a sequence by its bytes alone, so the reader calls
// flush() when no further byte came within a short time.
//
//   InputDecoder decoder;
//   decoder.feed("\x1b[A");          // Up
//   decoder.feed("\x1b");            // held back...
//   if (nothing_within_25ms) decoder.flush();  // ...then Esc
//   for (Event& e : decoder.take()) handle(e);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.h"

namespace quorvel::term {

class InputDecoder {
 public:
  // Pastes longer than this keep their first bytes and are marked truncated.
  static constexpr std::size_t kMaxPaste = 16u << 20;

  void feed(std::string_view bytes);
  // Ends what is held back: a lone ESC becomes Esc, an unfinished sequence is
  // read as Esc followed by its bytes as keys. A paste still open stays open.
  void flush();
  // True while bytes are held back waiting for the rest of a sequence.
  bool has_pending() const { return !pending_.empty() && !in_paste_; }
  std::vector<Event> take();

 private:
  // Reads one event from the front of pending_; returns the bytes used, or 0
  // when the bytes there are incomplete.
  std::size_t decode_one(std::string_view bytes);
  std::size_t decode_escape(std::string_view bytes);
  std::size_t decode_csi(std::string_view bytes);
  std::size_t decode_paste(std::string_view bytes);

  std::string pending_;
  std::vector<Event> events_;
  bool in_paste_ = false;
  std::string paste_;
  bool paste_truncated_ = false;
  bool paste_after_cr_ = false;
};

}  // namespace quorvel::term
