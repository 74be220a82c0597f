// The drawing helpers and palette shared by the full-screen interface and the
// setup wizard. Widths here are counted in characters (code points), not in
// terminal columns. None of them keeps state.
//
//   Line summary = marker_line(Span{"3 issues", Style{.add = kBold}}, " · score 74/100");
//   for (Line& row : wrap_line(summary, 40)) rows.push_back(pad_line(std::move(row), 40, tint));
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace quorvel::term {

// The palette: every colour the interface and the wizard draw.
inline constexpr Rgb kAccent{199, 62, 71};     // marker, errors, commands, rule ids, removed lines
inline constexpr Rgb kDim{130, 121, 111};      // hints, secondary text, placeholder, unchanged lines
inline constexpr Rgb kSuccess{118, 160, 123};  // no issues, suggestions, added lines, good scores
inline constexpr Rgb kAmber{202, 152, 74};     // warnings, middling scores
inline constexpr Rgb kSlate{126, 148, 158};    // the info label
inline constexpr Rgb kBar{126, 37, 40};        // the banner bar, the picker's border
inline constexpr Rgb kTint{56, 40, 40};        // background of echoed input
inline constexpr Rgb kSelection{94, 32, 34};   // background of a selected row

inline Style fg(Rgb colour) { return Style{.fg = colour}; }
inline Style bold_fg(Rgb colour) { return Style{.fg = colour, .add = kBold}; }

// One line of a full-screen transcript; with `fill`, every row it wraps into is
// padded to the full width with spaces in that style.
struct TranscriptLine {
  Line line;
  std::optional<Style> fill;
  bool operator==(const TranscriptLine&) const = default;
};

// "◆ " in the accent colour, `span`, then `hint` in DIM unless it is empty.
Line marker_line(Span span, std::string hint);

// A copy of `head` followed by `spans`.
Line line_with_head(const Span& head, std::vector<Span> spans);

// The line with a span of spaces in `style` appended up to `width` characters;
// unchanged when it is already that wide.
Line pad_line(Line line, std::size_t width, const Style& style);

// The line cut into rows of at most `width` characters, breaking after a space
// where one lies in reach and inside a word where none does; rows after the
// first lose their leading spaces. Width 0, or a line that fits, gives the line
// itself. Styles are kept per character; equal neighbours share one span.
std::vector<Line> wrap_line(const Line& line, std::size_t width);

// Cutting a text at Unicode whitespace, one piece per call: the text up to the
// next whitespace character, which is skipped; after the last one, the rest;
// then nothing. Two whitespace characters in a row give an empty piece.
struct WhitespaceSplitter {
  std::string_view rest;
  bool done = false;
};
std::optional<std::string_view> next_whitespace_word(WhitespaceSplitter& splitter);

}  // namespace quorvel::term
