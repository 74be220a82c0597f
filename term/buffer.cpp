/*
 * Holds a grid of styled cells, writes text into it by display column and turns the grid into
 * terminal escape codes. set_line passes its spans to set_text one after another, starting each at
 * the column the previous one returned. A wide character keeps its symbol in its first cell and
 * leaves an empty symbol in the cell it also covers; set_text, row_text and render_full depend on
 * that marker. Coordinates are absolute, so a buffer's first cell is at its area's x and y, not
 * necessarily 0,0.
 */
#include "term/buffer.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>

#include "core/fatal.h"
#include "term/internal/utf8.h"

namespace quorvel::term {

namespace {

// wcwidth answers by the calling thread's LC_CTYPE; a UTF-8 one is switched in
// for the call so the program's own locale (often "C") plays no part.
locale_t utf8_locale() {
  // Made once and kept for the whole run. It is null when the system lacks this locale, and
  // column_width then counts non-ASCII characters as one column.
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made;
  }();
  return locale;
}

// Control characters also measure 0, so width alone cannot identify a combining mark.
bool is_combining(int width, char32_t c) { return width == 0 && !internal::is_control(c); }

}  // namespace

int column_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (internal::is_control(c)) return 0;
  const locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(nullptr)) return 1;
  // uselocale affects the calling thread alone; the previous locale must be put back before
  // returning.
  const locale_t previous = ::uselocale(locale);
  const int width = ::wcwidth(static_cast<wchar_t>(c));
  ::uselocale(previous);
  return width < 0 ? 1 : width;
}

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
  if (x < area_.x || y < area_.y || x >= area_.right() || y >= area_.bottom()) {
    core::fatal("Buffer::at outside the buffer");
  }
  // Rows lie one after another: in an area at x 2, y 1 with width 10, cell (5, 3) is at 2 * 10 + 3
  // = 23.
  return cells_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + (x - area_.x)];
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
  return const_cast<Cell&>(static_cast<const Buffer&>(*this).at(x, y));
}

std::uint16_t Buffer::set_text(std::uint16_t x, std::uint16_t y, std::string_view text,
                               const Style& style, std::uint16_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x >= area_.right()) return x;
  // Summed in 32 bits, since x 10 plus a max_width of 65535 would wrap to 9 in 16.
  const std::uint32_t limit = std::min<std::uint32_t>(area_.right(), std::uint32_t{x} + max_width);
  std::uint32_t column = x;
  std::size_t offset = 0;
  Cell* last = nullptr;
  while (offset < text.size()) {
    const internal::Decoded next = internal::decode_lenient(text, offset);
    offset += next.length;
    char32_t c = next.code_point;
    if (c == U'\t') c = U' ';
    if (internal::is_control(c)) continue;
    const int width = column_width(c);
    if (is_combining(width, c)) {
      // A mark shares the cell of the character before it and takes no column; with nothing
      // written yet in this call it is dropped.
      if (last != nullptr) internal::append_utf8(last->symbol, c);
      continue;
    }
    // A wide character is not split: at column 79 with limit 80 it needs 81, so writing stops and
    // 79 is returned.
    if (column + width > limit) break;
    Cell& cell = at(static_cast<std::uint16_t>(column), y);
    cell.symbol.clear();
    internal::append_utf8(cell.symbol, c);
    // Colours the style leaves unset keep the cell's own, so text can be written over a filled
    // background.
    if (style.fg) cell.fg = style.fg;
    if (style.bg) cell.bg = style.bg;
    cell.modifiers = static_cast<Modifiers>((cell.modifiers & ~style.remove) | style.add);
    last = &cell;
    // A cell that was the right half of a wide character loses its left half.
    if (width == 1 && column + 1 < area_.right() && at(static_cast<std::uint16_t>(column + 1), y).symbol.empty()) {
      at(static_cast<std::uint16_t>(column + 1), y).symbol = " ";
    }
    for (int extra = 1; extra < width; ++extra) {
      // The covered cell copies the look, so the background spans both columns, and its symbol is
      // then emptied.
      Cell& covered = at(static_cast<std::uint16_t>(column + extra), y);
      covered = cell;
      covered.symbol.clear();
    }
    column += static_cast<std::uint32_t>(width);
  }
  return static_cast<std::uint16_t>(column);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t width) {
  std::uint16_t start = x;
  if (line.alignment && *line.alignment != Alignment::Left) {
    std::size_t columns = 0;
    for (const Span& span : line.spans) {
      for (std::size_t i = 0; i < span.text.size();) {
        const internal::Decoded next = internal::decode_lenient(span.text, i);
        i += next.length;
        // Measured as set_text writes it, with a tab as one space; otherwise the alignment would
        // be off.
        columns += static_cast<std::size_t>(column_width(next.code_point == U'\t' ? U' ' : next.code_point));
      }
    }
    if (columns < width) {
      const std::size_t room = width - columns;
      // Four columns of text in a width of 10 leave room 6: centred text starts at x + 3,
      // right-aligned at x + 6.
      start = static_cast<std::uint16_t>(x + (*line.alignment == Alignment::Center ? room / 2 : room));
    }
  }
  // Counted from x, not start, so alignment never pushes text past the given width.
  const std::uint32_t end = std::uint32_t{x} + width;
  std::uint16_t column = start;
  for (const Span& span : line.spans) {
    if (column >= end) break;
    column = set_text(column, y, span.text, patch(line.style, span.style),
                      static_cast<std::uint16_t>(end - column));
  }
  return column;
}

void Buffer::set_style(Rect rect, const Style& style) {
  // Clipping to the buffer keeps at() from being called outside it; symbols are left alone.
  const std::uint16_t right = std::min(rect.right(), area_.right());
  const std::uint16_t bottom = std::min(rect.bottom(), area_.bottom());
  for (std::uint16_t y = std::max(rect.y, area_.y); y < bottom; ++y) {
    for (std::uint16_t x = std::max(rect.x, area_.x); x < right; ++x) {
      Cell& cell = at(x, y);
      if (style.fg) cell.fg = style.fg;
      if (style.bg) cell.bg = style.bg;
      cell.modifiers = static_cast<Modifiers>((cell.modifiers & ~style.remove) | style.add);
    }
  }
}

void Buffer::clear(Rect rect) {
  const std::uint16_t right = std::min(rect.right(), area_.right());
  const std::uint16_t bottom = std::min(rect.bottom(), area_.bottom());
  for (std::uint16_t y = std::max(rect.y, area_.y); y < bottom; ++y) {
    // Resets the symbol as well as the look, unlike set_style.
    for (std::uint16_t x = std::max(rect.x, area_.x); x < right; ++x) at(x, y) = Cell{};
  }
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol;
  return out;
}

namespace {

void append_colour(std::string& out, const char* layer, const Rgb& colour) {
  char code[32];
  std::snprintf(code, sizeof code, ";%s;2;%u;%u;%u", layer, colour.r, colour.g, colour.b);
  out += code;
}

void append_style(std::string& out, const Cell& cell) {
  // Starting from a reset means nothing carries over from the previous cell's style; a bold cell
  // without colours gives ESC[0;1m.
  out += "\x1b[0";
  if ((cell.modifiers & kBold) != 0) out += ";1";
  if ((cell.modifiers & kReverse) != 0) out += ";7";
  // The reset in front leaves absent colours at the terminal's defaults.
  if (cell.fg) append_colour(out, "38", *cell.fg);
  if (cell.bg) append_colour(out, "48", *cell.bg);
  out += 'm';
}

bool same_look(const Cell& a, const Cell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.modifiers == b.modifiers;
}

}  // namespace

std::string render_full(const Buffer& buffer) {
  const Rect& area = buffer.area();
  std::string out;
  out.reserve(std::size_t{area.area()} * 2 + 64);
  out += "\x1b[?25l";
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    char move[32];
    // Terminal positions count from 1, so the cell at 0,0 is addressed as 1;1.
    std::snprintf(move, sizeof move, "\x1b[%u;%uH", y + 1u, area.x + 1u);
    out += move;
    // Cleared per row, so a row's first cell states its style in full; after that a code is
    // written just where the look changes.
    const Cell* previous = nullptr;
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& cell = buffer.at(x, y);
      if (previous == nullptr || !same_look(*previous, cell)) append_style(out, cell);
      previous = &cell;
      out += cell.symbol;  // empty for the second column of a wide character
    }
  }
  // Keeps the last cell's style from leaking into later output.
  out += "\x1b[0m";
  return out;
}

}  // namespace quorvel::term
