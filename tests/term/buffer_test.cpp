/*
 * Writes text and styled lines into small buffers and reads the cells back, first as plain rows,
 * then as the bytes sent to a terminal. Control characters are removed when text enters the cells,
 * so the rendering test at the end can expect the renderer's own escape sequences and no others.
 * Columns count screen cells, not bytes or characters.
 */
#include "term/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::term {
namespace {

TEST(Buffer, WritingTextDropsControlCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string row;
  };
  // Expected rows are padded to the buffer's ten cells. Some literals are split, as in "\x9b" "b",
  // because a hex escape would otherwise take the following b as another digit.
  const Case cases[] = {
      {"plain", "abc", "abc       "},
      {"escape sequences lose their ESC", "a\x1b[2Jb", "a[2Jb     "},
      {"title sequence", "\x1b]0;pwned\x07!", "]0;pwned! "},
      {"tab becomes a space", "a\tb", "a b       "},
      {"DEL and C1", "a\x7f\xc2\x9b" "b", "ab        "},
      {"CR and LF", "a\r\nb", "ab        "},
      {"invalid UTF-8", "a\xff" "b", "a\uFFFDb       "},
      {"cut at the right edge", "0123456789abc", "0123456789"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Buffer buffer(Rect{0, 0, 10, 1});
    buffer.set_text(0, 0, row.text, Style{}, 10);
    EXPECT_EQ(buffer.row_text(0), row.row);
  }
}

TEST(Buffer, WideAndCombiningCharacters) {
  Buffer buffer(Rect{0, 0, 6, 1});
  const std::uint16_t end = buffer.set_text(0, 0, "日本e\u0301", Style{}, 6);
  // Two cells for each wide character and one for e with its accent: 2 + 2 + 1 = 5, the column
  // where the next text would start.
  EXPECT_EQ(end, 5);
  EXPECT_EQ(buffer.at(0, 0).symbol, "日");
  EXPECT_EQ(buffer.at(1, 0).symbol, "");
  EXPECT_EQ(buffer.at(4, 0).symbol, "e\u0301");
  // A wide character that would cross the limit is not drawn.
  Buffer narrow(Rect{0, 0, 3, 1});
  EXPECT_EQ(narrow.set_text(0, 0, "a日本", Style{}, 3), 3);
  EXPECT_EQ(narrow.row_text(0), "a日");
  // Overwriting the left half of a wide character blanks its right half.
  buffer.set_text(0, 0, "x", Style{}, 1);
  EXPECT_EQ(buffer.row_text(0), "x 本e\u0301 ");
}

TEST(Buffer, LinesPatchTheirStyleAndAlign) {
  Buffer buffer(Rect{0, 0, 8, 1});
  Line line{{Span{"ab", Style{.fg = Rgb{1, 2, 3}}}, Span{"c"}}, Style{.bg = Rgb{9, 9, 9}, .add = kBold}};
  line.alignment = Alignment::Right;
  buffer.set_line(0, 0, line, 8);
  EXPECT_EQ(buffer.row_text(0), "     abc");
  const Cell& a = buffer.at(5, 0);
  EXPECT_EQ(a.fg, (Rgb{1, 2, 3}));
  EXPECT_EQ(a.bg, (Rgb{9, 9, 9}));
  EXPECT_EQ(a.modifiers, kBold);
  // Neither the span nor the line sets a foreground here, so none is made up.
  EXPECT_EQ(buffer.at(7, 0).fg, std::nullopt);
  EXPECT_EQ(buffer.at(0, 0), Cell{});
}

TEST(Buffer, FullRepaintMovesToEveryRowAndWritesTrueColour) {
  Buffer buffer(Rect{0, 0, 3, 2});
  buffer.set_text(0, 1, "\x1b]0;x\x07" "ok", Style{.fg = Rgb{199, 62, 71}, .add = kBold}, 3);
  const std::string bytes = render_full(buffer);
  EXPECT_NE(bytes.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[2;1H"), std::string::npos);
  // Without ESC and BEL the text is "]0;ok", and the limit of three cells leaves "]0;".
  EXPECT_NE(bytes.find("\x1b[0;1;38;2;199;62;71m]0;"), std::string::npos);
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  // Every ESC in the output starts a sequence the renderer wrote itself.
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
    EXPECT_EQ(bytes[at + 1], '[') << at;
  }
}

}  // namespace
}  // namespace quorvel::term
