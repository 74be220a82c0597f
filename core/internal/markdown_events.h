// The Markdown reader behind segmentation: libcmark-gfm, CommonMark with pipe
// tables and no other extension, turned into a flat stream of block events with
// byte ranges into the text.
//
//   read_markdown_events(text, [&](const MarkdownEvent& e) { ... });
//
// Every block gives a Start and an End event (leaf blocks such as code blocks
// and thematic breaks too), except a list: its items do. A paragraph or heading with inline content gives one
// Inline event between the two, spanning from the start of its first inline
// element to the end of its last. Nothing is reported from inside a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace quorvel::core::internal {

enum class MarkdownEventType : std::uint8_t { Start, End, Inline };

enum class MarkdownElement : std::uint8_t {
  Paragraph,
  Heading,
  BlockQuote,
  ListItem,
  CodeBlock,
  HtmlBlock,
  ThematicBreak,
  Table,
  Other,   // any other block, table rows and cells included
  Inline,  // the inline content of a paragraph or heading
};

struct MarkdownEvent {
  MarkdownEventType type = MarkdownEventType::Start;
  MarkdownElement element = MarkdownElement::Other;
  // For a block, the range the parser assigns to the whole block (a code block
  // with its fences); for a block quote or list item, the empty range where it
  // starts (a piece of the text may hold only part of it); for Inline, the
  // inline content.
  Span range;
  bool operator==(const MarkdownEvent&) const = default;
};

// Parses `text` (valid UTF-8) and calls `visit` for every event in document order.
// The text is parsed in pieces of about `kMarkdownPieceBytes`, each cut where no
// block can cross (or between two items of a list, or at a blank line of a block
// quote, which the events join again), and a table's rows are let go as it is
// read, so the parser's memory stays with a piece (or with the one top-level
// block that holds more); the events are those of a whole parse.
void read_markdown_events(std::string_view text,
                          const std::function<void(const MarkdownEvent&)>& visit);

inline constexpr std::size_t kMarkdownPieceBytes = 64 * 1024;

// Whether the parser's inline pass runs. The events never need it, as they
// hold only where inline content lies; tests run it to hold the events to
// those of a parse that builds every node.
enum class InlinePass : std::uint8_t { Skipped, Run };

// The same with pieces of about `piece_bytes` (tests make them tiny).
void read_markdown_events(std::string_view text, std::size_t piece_bytes, InlinePass inline_pass,
                          const std::function<void(const MarkdownEvent&)>& visit);

// Where each piece starts, for tests of where the text is cut.
std::vector<std::size_t> markdown_piece_starts(std::string_view text, std::size_t piece_bytes);

}  // namespace quorvel::core::internal
