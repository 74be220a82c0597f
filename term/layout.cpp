/*
 * Divides a rectangle along one axis: lengths are served while the fill weights are summed, the
 * fills share what is left, and the sizes are then laid end to end from the area's origin. The
 * other axis keeps the area's position and size.
 */
#include "term/layout.h"

#include <algorithm>

namespace quorvel::term {

std::vector<Rect> split(Rect area, Direction direction, const std::vector<Constraint>& constraints) {
  const bool vertical = direction == Direction::Vertical;
  const std::uint32_t total = vertical ? area.height : area.width;
  std::vector<std::uint32_t> sizes(constraints.size(), 0);
  std::uint32_t left = total;
  std::uint32_t weights = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].kind == Constraint::Kind::Length) {
      sizes[i] = std::min<std::uint32_t>(constraints[i].value, left);
      left -= sizes[i];
    } else {
      weights += constraints[i].value;
    }
  }
  std::uint32_t shared = 0;
  std::size_t last_fill = constraints.size();
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].kind != Constraint::Kind::Fill) continue;
    sizes[i] = weights == 0 ? 0 : left * constraints[i].value / weights;
    shared += sizes[i];
    last_fill = i;
  }
  // Division rounds down: 10 cells over three fills of weight 1 give 3 each, and the last grows to
  // 4. If the weights sum to 0, the last fill takes everything left.
  if (last_fill < constraints.size()) sizes[last_fill] += left - shared;

  std::vector<Rect> rects;
  std::uint32_t offset = vertical ? area.y : area.x;
  for (const std::uint32_t size : sizes) {
    Rect rect = area;
    if (vertical) {
      rect.y = static_cast<std::uint16_t>(offset);
      rect.height = static_cast<std::uint16_t>(size);
    } else {
      rect.x = static_cast<std::uint16_t>(offset);
      rect.width = static_cast<std::uint16_t>(size);
    }
    rects.push_back(rect);
    offset += size;
  }
  return rects;
}

}  // namespace quorvel::term
