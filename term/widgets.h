// The widgets drawn into a Buffer: a paragraph of lines cut at the right edge,
// a rounded bordered block with titles in its top and bottom borders, and the
// clear widget that blanks an area before something is drawn over it.
//
//   clear_area(buffer, box);
//   Rect inner = render_block(buffer, box, Block{.border_style = bar,
//                                                .top_title = title, .bottom_title = hint});
//   render_paragraph(buffer, inner, lines);
#pragma once

#include <optional>
#include <vector>

#include "term/buffer.h"
#include "term/style.h"

namespace quorvel::term {

// Draws the lines from the top of `area`, one row each, without wrapping: what
// does not fit is cut at the right edge, lines past the bottom are dropped.
void render_paragraph(Buffer& buffer, Rect area, const std::vector<Line>& lines);

struct Block {
  Style border_style;
  std::optional<Line> top_title;     // at the left of the top border
  std::optional<Line> bottom_title;  // at the left of the bottom border
};

// A border of "╭╮╰╯│─" around `area`; returns the inner rectangle (empty when
// the area is too small to hold anything inside its border).
Rect render_block(Buffer& buffer, Rect area, const Block& block);

// Blank cells with default colours over `area`.
void clear_area(Buffer& buffer, Rect area);

}  // namespace quorvel::term
