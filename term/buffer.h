// A grid of cells, one frame of the screen. Widgets write styled text into it;
// the terminal backends draw it whole. Text written into cells loses its
// control characters (C0, DEL and C1; a tab becomes a space), so no document or
// file name can send an escape sequence to the terminal through a cell.
//
//   Buffer buffer(Rect{0, 0, 80, 24});
//   buffer.set_line(0, 0, line, 80);
//   std::string bytes = render_full(buffer);  // absolute moves, every cell
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace quorvel::term {

struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  std::uint32_t area() const { return std::uint32_t{width} * height; }
  std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
  std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
};

struct Cell {
  // The character drawn here with its combining marks; empty for the second
  // column of a wide character.
  std::string symbol = " ";
  std::optional<Rgb> fg;
  std::optional<Rgb> bg;
  Modifiers modifiers = 0;
  bool operator==(const Cell&) const = default;
};

// Terminal columns a character takes: wcwidth under a UTF-8 locale, with
// unprintable characters counted as 1 and control characters as 0.
int column_width(char32_t c);

class Buffer {
 public:
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const;
  Cell& at(std::uint16_t x, std::uint16_t y);

  // Writes `text` from (x, y) rightwards, at most `max_width` columns and never
  // past the buffer's right edge; returns the column after the last one
  // written. Invalid UTF-8 shows as U+FFFD.
  std::uint16_t set_text(std::uint16_t x, std::uint16_t y, std::string_view text,
                         const Style& style, std::uint16_t max_width);
  // The line's spans in turn, each styled by the line style patched with its
  // own; the alignment places the line inside `width`.
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t width);
  // Applies `style` to every cell of `rect` (clipped to the buffer).
  void set_style(Rect rect, const Style& style);
  // Resets every cell of `rect` to a blank default cell.
  void clear(Rect rect);

  // One row's symbols joined, for tests and logs.
  std::string row_text(std::uint16_t y) const;

 private:
  Rect area_;
  std::vector<Cell> cells_;
};

// The escape sequences that draw the whole buffer: the cursor hidden, each row
// reached by an absolute move, every cell written with its colours.
std::string render_full(const Buffer& buffer);

}  // namespace quorvel::term
