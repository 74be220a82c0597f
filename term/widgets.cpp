/*
 * Draws paragraphs and bordered blocks straight into the cells of a Buffer and keeps no state
 * between calls. Later writes replace earlier ones, so the order of drawing decides what shows.
 */
#include "term/widgets.h"

#include <algorithm>

namespace quorvel::term {

void render_paragraph(Buffer& buffer, Rect area, const std::vector<Line>& lines) {
  const std::size_t rows = std::min<std::size_t>(area.height, lines.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const auto y = static_cast<std::uint16_t>(area.y + i);
    // Styles the full width first, so the cells behind a short line carry its style too.
    buffer.set_style(Rect{area.x, y, area.width, 1}, lines[i].style);
    buffer.set_line(area.x, y, lines[i], area.width);
  }
}

Rect render_block(Buffer& buffer, Rect area, const Block& block) {
  if (area.width == 0 || area.height == 0) return Rect{area.x, area.y, 0, 0};
  // The last column and row inside the area, hence the inclusive loops below.
  const std::uint16_t right = area.right() - 1;
  const std::uint16_t bottom = area.bottom() - 1;
  const Style& style = block.border_style;
  for (std::uint16_t x = area.x; x <= right; ++x) {
    buffer.set_text(x, area.y, "─", style, 1);
    buffer.set_text(x, bottom, "─", style, 1);
  }
  for (std::uint16_t y = area.y; y <= bottom; ++y) {
    buffer.set_text(area.x, y, "│", style, 1);
    buffer.set_text(right, y, "│", style, 1);
  }
  // Corners come after the edges, which have both written these cells.
  buffer.set_text(area.x, area.y, "╭", style, 1);
  buffer.set_text(right, area.y, "╮", style, 1);
  buffer.set_text(area.x, bottom, "╰", style, 1);
  buffer.set_text(right, bottom, "╯", style, 1);
  if (area.width > 2) {
    const auto room = static_cast<std::uint16_t>(area.width - 2);
    // A title takes its cells from the border whole, the border's colour included.
    const auto draw_title = [&](const Line& title, std::uint16_t y) {
      const std::uint16_t x = area.x + 1;
      // The first drawing only finds where the title ends; those cells are then cleared of the
      // border's style and the title is drawn again.
      const std::uint16_t end = buffer.set_line(x, y, title, room);
      buffer.clear(Rect{x, y, static_cast<std::uint16_t>(end - x), 1});
      buffer.set_line(x, y, title, room);
    };
    if (block.top_title) draw_title(*block.top_title, area.y);
    // In a single row the bottom border is the top one, and this title would overwrite the other.
    if (block.bottom_title && area.height > 1) draw_title(*block.bottom_title, bottom);
  }
  if (area.width < 3 || area.height < 3) return Rect{area.x, area.y, 0, 0};
  // An area at 2,1 of 10 by 4 gives 3,2 of 8 by 2.
  return Rect{static_cast<std::uint16_t>(area.x + 1), static_cast<std::uint16_t>(area.y + 1),
              static_cast<std::uint16_t>(area.width - 2), static_cast<std::uint16_t>(area.height - 2)};
}

void clear_area(Buffer& buffer, Rect area) { buffer.clear(area); }

}  // namespace quorvel::term
