/*
 * Builds styled lines, pads and wraps them, and cuts text at whitespace. To wrap, a line is
 * flattened to one entry per character, row ranges are picked over those entries, and each range
 * is joined back into spans.
 */
#include "term/draw.h"

#include "core/unicode.h"
#include "term/internal/utf8.h"

namespace quorvel::term {

Line marker_line(Span span, std::string hint) {
  Line line;
  line.spans.push_back(Span{"◆ ", fg(kAccent)});
  line.spans.push_back(std::move(span));
  if (!hint.empty()) line.spans.push_back(Span{std::move(hint), fg(kDim)});
  return line;
}

Line line_with_head(const Span& head, std::vector<Span> spans) {
  Line line;
  line.spans.reserve(spans.size() + 1);
  line.spans.push_back(head);
  for (Span& span : spans) line.spans.push_back(std::move(span));
  return line;
}

Line pad_line(Line line, std::size_t width, const Style& style) {
  const std::size_t used = char_width(line);
  if (used < width) line.spans.push_back(Span{std::string(width - used, ' '), style});
  return line;
}

namespace {

// Both members borrow from the Line given to flatten, so that line must outlive the entries and
// stay unchanged.
struct StyledChar {
  std::string_view bytes;
  const Style* style;
};

std::vector<StyledChar> flatten(const Line& line) {
  std::vector<StyledChar> out;
  for (const Span& span : line.spans) {
    const std::string_view text = span.text;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = internal::decode_lenient(text, i).length;
      out.push_back(StyledChar{text.substr(i, length), &span.style});
      i += length;
    }
  }
  return out;
}

Line row_of(const std::vector<StyledChar>& chars, std::size_t start, std::size_t end) {
  Line row;
  for (std::size_t i = start; i < end; ++i) {
    // Styles are compared by value, so characters from two source spans with equal styles also
    // join.
    if (row.spans.empty() || !(row.spans.back().style == *chars[i].style)) {
      row.spans.push_back(Span{std::string(), *chars[i].style});
    }
    row.spans.back().text.append(chars[i].bytes);
  }
  return row;
}

}  // namespace

std::vector<Line> wrap_line(const Line& line, std::size_t width) {
  if (width == 0 || char_width(line) <= width) return {line};
  const std::vector<StyledChar> chars = flatten(line);
  std::vector<Line> rows;
  std::size_t position = 0;
  while (position < chars.size()) {
    // When nothing but spaces remains, the loop ends here without adding an empty row.
    if (!rows.empty()) {
      while (position < chars.size() && chars[position].bytes == " ") ++position;
      if (position == chars.size()) break;
    }
    const std::size_t start = position;
    std::size_t end = std::min(start + width, chars.size());
    if (end != chars.size()) {
      // The space stays at the end of its row: "ab cdef" at width 5 gives "ab " and "cdef".
      for (std::size_t i = end; i > start; --i) {
        if (chars[i - 1].bytes == " ") {
          end = i;
          break;
        }
      }
    }
    rows.push_back(row_of(chars, start, end));
    position = end;
  }
  return rows;
}

std::optional<std::string_view> next_whitespace_word(WhitespaceSplitter& splitter) {
  // done is separate from an empty rest, so text ending in a space still yields a last empty
  // piece: "a " gives "a", "", then nothing.
  if (splitter.done) return std::nullopt;
  const std::string_view text = splitter.rest;
  for (std::size_t i = 0; i < text.size();) {
    const internal::Decoded next = internal::decode_lenient(text, i);
    if (core::is_white_space(next.code_point)) {
      splitter.rest = text.substr(i + next.length);
      return text.substr(0, i);
    }
    i += next.length;
  }
  splitter.done = true;
  splitter.rest = {};
  return text;
}

}  // namespace quorvel::term
