// Styled text, the model every screen of the program is drawn from: a span is
// a text with a style, a line is a list of spans with a line style and an
// alignment. Colours are 24-bit RGB; an absent colour is the terminal's own.
//
//   Line line{{Span{"QUORVEL", Style{.fg = Rgb{199, 62, 71}, .add = kBold}},
//              Span{"  v0.8.0"}}};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::term {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A set of text attributes, as bits.
using Modifiers = std::uint8_t;
inline constexpr Modifiers kBold = 1;
inline constexpr Modifiers kReverse = 2;

struct Style {
  std::optional<Rgb> fg;
  std::optional<Rgb> bg;
  std::optional<Rgb> underline;
  Modifiers add = 0;     // attributes this style turns on
  Modifiers remove = 0;  // attributes this style turns off

  bool operator==(const Style&) const = default;
};

// `over` laid on top of `base`: its colours win where set, its modifiers are
// added and removed after the base's.
Style patch(const Style& base, const Style& over);

struct Span {
  std::string text;  // UTF-8
  Style style;
  bool operator==(const Span&) const = default;
};

enum class Alignment : std::uint8_t { Left, Center, Right };

struct Line {
  std::vector<Span> spans;
  Style style;
  std::optional<Alignment> alignment;
  bool operator==(const Line&) const = default;
};

// Characters (code points) of the line's spans together.
std::size_t char_width(const Line& line);

}  // namespace quorvel::term
