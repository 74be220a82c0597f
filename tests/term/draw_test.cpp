/*
 * Exercises the helpers that build and reshape styled lines: marker and head lines, padding,
 * wrapping and splitting at whitespace. Most checks compare whole Line values, so a wrong span
 * boundary fails as surely as a wrong letter. The wrapping table compares text alone, through
 * texts(), and leaves styles to the test after it.
 */
#include "term/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::term {
namespace {

const Style kRed = fg(Rgb{255, 0, 0});
const Style kBlue = fg(Rgb{0, 0, 255});

std::vector<std::string> texts(const std::vector<Line>& rows) {
  std::vector<std::string> out;
  for (const Line& row : rows) {
    std::string text;
    for (const Span& span : row.spans) text += span.text;
    out.push_back(text);
  }
  return out;
}

TEST(Draw, MarkerAndHeadLines) {
  // An empty hint adds no third span; an empty span would make the lines unequal.
  EXPECT_EQ(marker_line(Span{"x"}, ""), (Line{{Span{"◆ ", fg(kAccent)}, Span{"x"}}}));
  EXPECT_EQ(marker_line(Span{"x", kRed}, " · hint"),
            (Line{{Span{"◆ ", fg(kAccent)}, Span{"x", kRed}, Span{" · hint", fg(kDim)}}}));
  EXPECT_EQ(line_with_head(Span{"▌ ", fg(kBar)}, {Span{"a"}, Span{"b"}}),
            (Line{{Span{"▌ ", fg(kBar)}, Span{"a"}, Span{"b"}}}));
}

TEST(Draw, PadLineCountsCharacters) {
  const Style tint{.bg = kTint};
  Line styled{{Span{"é"}}, kRed, Alignment::Center};
  const Line padded = pad_line(styled, 4, tint);
  // "é" is two bytes but one character, so 4 - 1 = 3 spaces are added, in the tint and not in the
  // line's red.
  EXPECT_EQ(padded.spans.back(), (Span{"   ", tint}));
  EXPECT_EQ(padded.style, kRed);
  EXPECT_EQ(padded.alignment, Alignment::Center);
  EXPECT_EQ(pad_line(Line{{Span{"abcd"}}}, 4, tint), (Line{{Span{"abcd"}}}));
  // A line already at or over the width comes back as it was; padding does not cut.
  EXPECT_EQ(pad_line(Line{{Span{"abcde"}}}, 4, tint), (Line{{Span{"abcde"}}}));
  EXPECT_EQ(pad_line(Line{}, 20, tint), (Line{{Span{std::string(20, ' '), tint}}}));
}

TEST(Draw, WrapLineRows) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::vector<std::string> rows;
  };
  // In the third row, width 6 takes "  ab  " and leaves "  cd  ef"; dropping the two leading
  // spaces gives "cd  ef", which just fits.
  const Case cases[] = {
      {"fits", "short", 10, {"short"}},
      {"width 0 keeps the line", "a long line", 0, {"a long line"}},
      {"breaks after spaces", "the quick brown fox", 10, {"the quick ", "brown fox"}},
      {"later rows lose leading spaces, the first keeps them", "  ab    cd  ef", 6, {"  ab  ", "cd  ef"}},
      {"a long word is cut hard", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"only spaces left ends it", "abcd      ", 4, {"abcd"}},
      {"a space at the row start counts as a break", "ab  cdefg", 3, {"ab ", "cde", "fg"}},
      {"characters, not bytes", "éééé éé", 4, {"éééé", "éé"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(texts(wrap_line(Line{{Span{row.text}}}, row.width)), row.rows);
  }
}

TEST(Draw, WrapLineKeepsStyleBoundariesAndMergesEqualNeighbours) {
  const Line line{{Span{"ab", kRed}, Span{"cd", kRed}, Span{"ef", kBlue}}, kBlue, Alignment::Right};
  const std::vector<Line> rows = wrap_line(line, 3);
  ASSERT_EQ(rows.size(), 2u);
  // The first cut falls inside "cd", and its "c" joins the equally red "ab" in one span. Rows made
  // by wrapping carry neither the line's blue style nor its alignment.
  EXPECT_EQ(rows[0], (Line{{Span{"abc", kRed}}}));
  EXPECT_EQ(rows[1], (Line{{Span{"d", kRed}, Span{"ef", kBlue}}}));
  // A line that fits comes back whole, line style and alignment included.
  EXPECT_EQ(wrap_line(line, 6), std::vector<Line>{line});
}

TEST(Draw, WhitespaceSplitter) {
  WhitespaceSplitter words{"open  a b"};
  std::vector<std::string> pieces;
  while (auto piece = next_whitespace_word(words)) pieces.emplace_back(*piece);
  // Each whitespace character ends a word, so the second of two spaces yields an empty one.
  EXPECT_EQ(pieces, (std::vector<std::string>{"open", "", "a", "b"}));

  WhitespaceSplitter command{"open  a b"};
  EXPECT_EQ(next_whitespace_word(command), "open");
  EXPECT_EQ(command.rest, " a b");
  WhitespaceSplitter unicode{"help\u3000more"};
  EXPECT_EQ(next_whitespace_word(unicode), "help");
  // U+3000 is three bytes long, and all three must be consumed as one separator.
  EXPECT_EQ(unicode.rest, "more");
  WhitespaceSplitter empty{""};
  // Empty input still holds one empty word; only the next call reports the end.
  EXPECT_EQ(next_whitespace_word(empty), "");
  EXPECT_EQ(next_whitespace_word(empty), std::nullopt);
}

}  // namespace
}  // namespace quorvel::term
