/*
 * Combines two styles and counts the characters of a line.
 */
#include "term/style.h"

#include "term/internal/utf8.h"

namespace quorvel::term {

Style patch(const Style& base, const Style& over) {
  Style out = base;
  if (over.fg) out.fg = over.fg;
  if (over.bg) out.bg = over.bg;
  if (over.underline) out.underline = over.underline;
  // Each set drops the bits `over` puts in the other: base add 1 under remove 1 ends with add 0,
  // remove 1.
  out.add = static_cast<Modifiers>((out.add & ~over.remove) | over.add);
  out.remove = static_cast<Modifiers>((out.remove & ~over.add) | over.remove);
  return out;
}

std::size_t char_width(const Line& line) {
  std::size_t count = 0;
  for (const Span& span : line.spans) count += internal::count_chars(span.text);
  return count;
}

}  // namespace quorvel::term
