// Byte ranges of the parser's nodes in the text they were parsed from. The
// parser reports lines and byte columns, and for inline content only the
// content itself; these put them back into the text.
//
//   const Source src{text, LineTable(text)};
//   const Span range = node_range(node, src);
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "core/unicode.h"

struct cmark_node;

namespace quorvel::core::internal {

// Line starts as the parser counts lines: a line ends at "\n", "\r\n" or a lone
// "\r". Positions come back as 1-based line and 1-based byte column.
class LineTable {
 public:
  explicit LineTable(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        starts_.push_back(i + 1);
      } else if (text[i] == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        starts_.push_back(i + 1);
      }
    }
  }

  std::size_t count() const { return starts_.size(); }
  std::size_t start(std::size_t line) const { return starts_[clamp_line(line) - 1]; }

  // Just before the line's terminator.
  std::size_t content_end(std::size_t line) const {
    line = clamp_line(line);
    const std::size_t begin = starts_[line - 1];
    std::size_t end = line < starts_.size() ? starts_[line] : text_.size();
    if (end > begin && text_[end - 1] == '\n') --end;
    if (end > begin && text_[end - 1] == '\r') --end;
    return end;
  }

  // Offset of the byte at (line, column).
  std::size_t offset_at(int line, int column) const {
    return place(line, static_cast<std::size_t>(std::max(column, 1)) - 1);
  }
  // Offset just after the byte at (line, column); column 0 is the line's start.
  std::size_t offset_after(int line, int column) const {
    return place(line, static_cast<std::size_t>(std::max(column, 0)));
  }

 private:
  std::size_t clamp_line(std::size_t line) const {
    return std::clamp<std::size_t>(line, 1, starts_.size());
  }
  std::size_t place(int line, std::size_t column) const {
    const auto l = static_cast<std::size_t>(std::max(line, 1));
    std::size_t offset = std::min(start(l) + column, content_end(l));
    while (!is_char_boundary(text_, offset)) --offset;
    return offset;
  }

  std::string_view text_;
  std::vector<std::size_t> starts_;
};

struct Source {
  std::string_view text;
  LineTable lines;
};

// The range the parser assigns to a block, without the blank space at its end.
Span node_range(cmark_node* node, const Source& src);

// The same for a code block, clipped where the next block starts.
Span code_range(cmark_node* node, const Source& src);

// The inline content of a paragraph or heading, from the start of its first
// inline element to the end of its last, found from the block's content
// alone: the parser need not have built the inline elements.
std::optional<Span> inline_content(cmark_node* node, const Source& src);

}  // namespace quorvel::core::internal
