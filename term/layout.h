// Splitting a rectangle into rows or columns: Length(n) takes n cells, Fill(w)
// shares what the lengths leave by weight.
//
//   auto rows = split(area, Direction::Vertical,
//                     {Constraint::fill(1), Constraint::length(1), Constraint::length(3)});
#pragma once

#include <cstdint>
#include <vector>

#include "term/buffer.h"

namespace quorvel::term {

struct Constraint {
  enum class Kind : std::uint8_t { Length, Fill };
  Kind kind = Kind::Length;
  std::uint16_t value = 0;

  static Constraint length(std::uint16_t cells) { return {Kind::Length, cells}; }
  static Constraint fill(std::uint16_t weight) { return {Kind::Fill, weight}; }
  bool operator==(const Constraint&) const = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

// One rectangle per constraint, in order, side by side without gaps. Lengths
// are served first, in order, each cut to what is left; the fills then share
// the rest by weight, the last fill taking the rounding.
std::vector<Rect> split(Rect area, Direction direction, const std::vector<Constraint>& constraints);

}  // namespace quorvel::term
