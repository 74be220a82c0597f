/*
 * Covers dividing an area into rectangles and drawing a bordered block with text inside. Layout
 * results are checked for size and for position, because each part must start where the one before
 * it ends. The widget test follows the usual order: clear the area, draw the block, then draw the
 * paragraph into the inner rectangle the block returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "term/layout.h"
#include "term/widgets.h"

namespace quorvel::term {
namespace {

std::vector<std::uint16_t> heights(const std::vector<Rect>& rects) {
  std::vector<std::uint16_t> out;
  for (const Rect& rect : rects) out.push_back(rect.height);
  return out;
}

TEST(Layout, SplitsLengthsFirstAndFillsTheRest) {
  struct Case {
    const char* name;
    std::uint16_t height;
    std::vector<Constraint> constraints;
    std::vector<std::uint16_t> expected;
  };
  using C = Constraint;
  // Lengths are served in order before fills. With height 3, the first length gets its 2, the
  // second the 1 that is left, and the fill 0. Weights 1 and 2 over 10 rows give 3, rounded down,
  // and the last takes the remaining 7.
  const Case cases[] = {
      {"screen with one input line", 30, {C::fill(1), C::length(1), C::length(1), C::length(1)}, {27, 1, 1, 1}},
      {"screen with eight input lines", 30, {C::fill(1), C::length(1), C::length(8), C::length(1)}, {20, 1, 8, 1}},
      {"too short for the lengths", 3, {C::fill(1), C::length(2), C::length(2)}, {0, 2, 1}},
      {"fills by weight, rounding to the last", 10, {C::fill(1), C::fill(2)}, {3, 7}},
      {"no fill leaves the rest unused", 10, {C::length(2), C::length(3)}, {2, 3}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto rects = split(Rect{0, 0, 40, row.height}, Direction::Vertical, row.constraints);
    EXPECT_EQ(heights(rects), row.expected);
    std::uint16_t y = 0;
    for (const Rect& rect : rects) {
      EXPECT_EQ(rect.y, y);
      EXPECT_EQ(rect.width, 40);
      y = rect.bottom();
    }
  }
  const auto columns = split(Rect{3, 5, 20, 2}, Direction::Horizontal, {C::length(2), C::fill(1)});
  // An area away from the origin shows that offsets are kept: the second column starts at 3 + 2 =
  // 5 and is 20 - 2 = 18 wide.
  EXPECT_EQ(columns[0], (Rect{3, 5, 2, 2}));
  EXPECT_EQ(columns[1], (Rect{5, 5, 18, 2}));
}

TEST(Widgets, RoundedBlockWithTitlesAndParagraphInside) {
  Buffer buffer(Rect{0, 0, 12, 4});
  buffer.set_text(0, 0, "stray text!!", Style{}, 12);
  clear_area(buffer, Rect{0, 0, 12, 4});
  const Rect inner = render_block(buffer, Rect{0, 0, 12, 4},
                                  Block{.border_style = Style{.fg = Rgb{126, 37, 40}},
                                        .top_title = Line{{Span{" top "}}},
                                        .bottom_title = Line{{Span{" a long bottom title "}}}});
  // The border takes one cell on each side, so 12 by 4 becomes 10 by 2.
  EXPECT_EQ(inner, (Rect{1, 1, 10, 2}));
  // Text is cut, not wrapped: XYZ falls off the ten cells, and the third line has no row.
  render_paragraph(buffer, inner, {Line{{Span{"0123456789XYZ"}}}, Line{{Span{"b"}}}, Line{{Span{"dropped"}}}});
  EXPECT_EQ(buffer.row_text(0), "╭ top ─────╮");
  EXPECT_EQ(buffer.row_text(1), "│0123456789│");
  EXPECT_EQ(buffer.row_text(2), "│b         │");
  EXPECT_EQ(buffer.row_text(3), "╰ a long bo╯");
  EXPECT_EQ(buffer.at(0, 0).fg, (Rgb{126, 37, 40}));
  // The title's t keeps its own unset colour and does not take the border's.
  EXPECT_EQ(buffer.at(2, 0).fg, std::nullopt);
}

}  // namespace
}  // namespace quorvel::term
