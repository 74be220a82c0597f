#include "core/internal/markdown_ranges.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::core::internal {
namespace {

// The parser's white space for trimming inline content.
bool is_parser_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_parser_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_blank_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::size_t trim_end_offset(std::string_view src, std::size_t floor, std::size_t end) {
  while (end > floor && is_parser_space(src[end - 1])) --end;
  return end;
}

bool holds_at(std::string_view src, std::size_t offset, std::string_view piece) {
  return offset <= src.size() && src.substr(offset, piece.size()) == piece;
}

// Where `piece` starts when src[floor, end) ends with it. When the table
// extension splits a paragraph off its header row, it hands that paragraph's
// content back with every backslash right before a "|" dropped, whatever stands
// before the backslash ("\\|" comes back as "\|"); `pipes_unescaped` matches
// such a piece.
std::optional<std::size_t> tail_start(std::string_view src, std::size_t floor, std::size_t end,
                                      std::string_view piece, bool pipes_unescaped) {
  if (!pipes_unescaped) {
    if (end < floor + piece.size() || !holds_at(src, end - piece.size(), piece)) {
      return std::nullopt;
    }
    return end - piece.size();
  }
  std::size_t at = end;
  std::size_t left = piece.size();
  auto dropped_backslash = [&] {
    return at > floor && at < end && src[at - 1] == '\\' && src[at] == '|';
  };
  while (left > 0) {
    if (dropped_backslash()) {
      --at;
    } else if (at > floor && src[at - 1] == piece[left - 1]) {
      --at;
      --left;
    } else {
      return std::nullopt;
    }
  }
  // A piece that opens with such a "|" starts at its backslash.
  if (dropped_backslash()) --at;
  return at;
}

// Every line of the parser's content is the tail of one source line, stripped of
// container markers and leading blanks; reference definitions before it are gone.
// The parser's own inline positions go wrong on continuation lines inside
// containers, so the content's first and last lines are matched against the
// source, the last one on `last_line` and the first not above `top_line`.
std::optional<Span> locate_lines(std::string_view content, std::size_t last_line,
                                 std::size_t top_line, const Source& src,
                                 bool pipes_unescaped = false) {
  const auto breaks = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  if (last_line < top_line + breaks || last_line < 1 || last_line > src.lines.count()) {
    return std::nullopt;
  }
  const std::string_view last = trim_blank_start(content.substr(content.rfind('\n') + 1));
  const std::size_t line_start = src.lines.start(last_line);
  const std::size_t end = trim_end_offset(src.text, line_start, src.lines.content_end(last_line));
  const auto last_start = tail_start(src.text, line_start, end, last, pipes_unescaped);
  if (last.empty() || !last_start) return std::nullopt;
  if (breaks == 0) return Span{*last_start, end};

  const std::size_t first_line = last_line - breaks;
  const std::string_view first = trim_blank_start(content.substr(0, content.find('\n')));
  const auto first_start = tail_start(src.text, src.lines.start(first_line),
                                      src.lines.content_end(first_line), first, pipes_unescaped);
  if (first.empty() || !first_start) return std::nullopt;
  return Span{*first_start, end};
}

std::size_t line_number(int line) { return line > 0 ? static_cast<std::size_t>(line) : 0; }

// `tail_lines` is the number of lines at the end of the node that `content`
// no longer holds (see inline_content).
std::optional<Span> paragraph_content(cmark_node* node, std::string_view content,
                                      std::size_t tail_lines, const Source& src) {
  const std::size_t start_line =
      std::max<std::size_t>(line_number(cmark_node_get_start_line(node)), 1);
  if (const std::size_t end_line = line_number(cmark_node_get_end_line(node)); end_line > 0) {
    if (end_line <= tail_lines) return std::nullopt;
    return locate_lines(content, end_line - tail_lines, start_line, src);
  }
  // A table that took the paragraph's last line as its header row leaves the
  // paragraph without a position; its lines are those the table starts on.
  cmark_node* next = cmark_node_next(node);
  if (next == nullptr || cmark_node_get_start_line(next) <= 0) return std::nullopt;
  const auto breaks = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  const std::size_t table_line = line_number(cmark_node_get_start_line(next));
  return locate_lines(content, table_line + breaks, table_line, src, /*pipes_unescaped=*/true);
}

// A setext heading reports as its end the line that closed it: the underline at
// the end of the input, else the line after the underline.
std::optional<Span> setext_content(cmark_node* node, std::string_view content,
                                   std::size_t tail_lines, const Source& src) {
  const std::size_t start_line =
      std::max<std::size_t>(line_number(cmark_node_get_start_line(node)), 1);
  const std::size_t end_line = line_number(cmark_node_get_end_line(node));
  if (end_line < 2) return std::nullopt;
  for (const std::size_t underline : {end_line - 1, end_line}) {
    if (underline < tail_lines + 2) continue;
    if (auto found = locate_lines(content, underline - 1 - tail_lines, start_line, src)) {
      return found;
    }
  }
  return std::nullopt;
}

// Where an ATX heading's content starts: after the opening "#" run and the
// blanks that follow it.
std::size_t atx_content_start(cmark_node* node, const Source& src) {
  std::size_t at =
      src.lines.offset_at(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
  while (at < src.text.size() && src.text[at] == '#') ++at;
  while (at < src.text.size() && (src.text[at] == ' ' || src.text[at] == '\t')) ++at;
  return at;
}

// Whether an ATX heading holds nothing but its markers: after them the line is
// blank, or only a closing "#" run (which the blanks before it make one).
bool is_empty_atx_heading(cmark_node* node, const Source& src) {
  const std::size_t at = atx_content_start(node, src);
  const std::size_t line_end =
      src.lines.content_end(line_number(cmark_node_get_start_line(node)));
  const std::size_t end = trim_end_offset(src.text, at, std::max(at, line_end));
  for (std::size_t i = at; i < end; ++i) {
    if (src.text[i] != '#') return false;
  }
  return true;
}

// An ATX heading's content is its one line after the opening markers, the
// closing sequence already cut off by the parser.
std::optional<Span> atx_content(cmark_node* node, std::string_view content, const Source& src) {
  const std::size_t at = atx_content_start(node, src);
  if (!holds_at(src.text, at, content)) return std::nullopt;
  return Span{at, at + content.size()};
}

bool is_atx_heading(cmark_node* node) {
  return cmark_node_get_type(node) == CMARK_NODE_HEADING &&
         cmark_node_get_start_line(node) == cmark_node_get_end_line(node);
}

// The next block after `node` in document order that carries a position.
cmark_node* following_block(cmark_node* node) {
  for (cmark_node* at = node; at != nullptr; at = cmark_node_parent(at)) {
    for (cmark_node* next = cmark_node_next(at); next != nullptr; next = cmark_node_next(next)) {
      if (cmark_node_get_start_line(next) > 0) return next;
    }
  }
  return nullptr;
}

}  // namespace

Span node_range(cmark_node* node, const Source& src) {
  const std::size_t start =
      src.lines.offset_at(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
  std::size_t end =
      src.lines.offset_after(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
  end = trim_end_offset(src.text, start, std::max(start, end));
  return {start, end};
}

// From the start of the leaf's first inline element to the end of its last.
std::optional<Span> inline_content(cmark_node* node, const Source& src) {
  // The parser never writes the content of an ATX heading that holds only its
  // markers, not even the zero that ends the text, so it must not be read.
  if (is_atx_heading(node) && is_empty_atx_heading(node, src)) return std::nullopt;
  const std::string_view raw = cmark_node_get_string_content(node) != nullptr
                                   ? cmark_node_get_string_content(node)
                                   : "";
  const std::string_view content = trim_end(raw);
  if (content.empty()) return std::nullopt;
  // The parser ends every content line with "\n". A line of form feeds or
  // vertical tabs is no blank line to it, so trimming may take whole lines off
  // the end, which the node's end line still counts.
  const std::string_view trimmed = raw.substr(content.size());
  const auto tail_lines = static_cast<std::size_t>(
      std::max<std::ptrdiff_t>(std::count(trimmed.begin(), trimmed.end(), '\n') - 1, 0));
  std::optional<Span> found;
  if (cmark_node_get_type(node) != CMARK_NODE_HEADING) {
    found = paragraph_content(node, content, tail_lines, src);
  } else if (is_atx_heading(node)) {
    found = atx_content(node, content, src);
  } else {
    found = setext_content(node, content, tail_lines, src);
  }
  if (found) return found;
  // Should the source ever not hold the content where expected, the first line
  // from the reported start is the closest answer that cannot reach into the
  // next block.
  const int start_line = cmark_node_get_start_line(node);
  if (start_line <= 0) return std::nullopt;
  const std::size_t start = src.lines.offset_at(start_line, cmark_node_get_start_column(node));
  const std::size_t line_end = src.lines.content_end(line_number(start_line));
  return Span{start, trim_end_offset(src.text, start, std::max(start, line_end))};
}

// A fence left open ends with its container, and the parser then reports the
// end of the line that closed it, which belongs to the next block: clip there.
Span code_range(cmark_node* node, const Source& src) {
  Span range = node_range(node, src);
  if (cmark_node* next = following_block(node)) {
    const std::size_t next_line = src.lines.start(line_number(cmark_node_get_start_line(next)));
    if (next_line > range.start && next_line < range.end) {
      range.end = trim_end_offset(src.text, range.start, next_line);
    }
  }
  return range;
}

}  // namespace quorvel::core::internal
