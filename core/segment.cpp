#include "core/segment.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/fatal.h"
#include "core/internal/markdown_events.h"
#include "core/sentence.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

using internal::MarkdownElement;
using internal::MarkdownEvent;
using internal::MarkdownEventType;

// Bare blocks of a Markdown text, with whether each lies inside a block quote:
// the continuation lines of those carry ">" markers inside their spans.
struct MarkdownBlocks {
  std::vector<Block> blocks;
  std::vector<bool> quoted;
};

class MarkdownSegmenter {
 public:
  void handle(const MarkdownEvent& event) {
    if (code_skip_ > 0) {
      if (event.element == MarkdownElement::CodeBlock) {
        code_skip_ += event.type == MarkdownEventType::Start ? 1 : -1;
      }
      return;
    }
    if (table_skip_ > 0) {
      if (event.element == MarkdownElement::Table) {
        table_skip_ += event.type == MarkdownEventType::Start ? 1 : -1;
      }
      return;
    }
    switch (event.type) {
      case MarkdownEventType::Start: start(event); break;
      case MarkdownEventType::End: end(event); break;
      case MarkdownEventType::Inline: grow(event.range); break;
    }
  }

  MarkdownBlocks finish() {
    close();
    return std::move(out_);
  }

 private:
  struct Current {
    BlockKind kind = BlockKind::Paragraph;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };

  void start(const MarkdownEvent& event) {
    close();
    switch (event.element) {
      case MarkdownElement::Paragraph: open_empty(context_kind()); break;
      case MarkdownElement::Heading: open_empty(BlockKind::Heading); break;
      case MarkdownElement::BlockQuote: containers_.push_back(BlockKind::BlockQuote); break;
      case MarkdownElement::ListItem: containers_.push_back(BlockKind::ListItem); break;
      case MarkdownElement::CodeBlock:
        append(BlockKind::Code, event.range.start, event.range.end);
        code_skip_ = 1;
        break;
      case MarkdownElement::Table: table_skip_ = 1; break;
      default: break;
    }
  }

  void end(const MarkdownEvent& event) {
    if (event.element == MarkdownElement::CodeBlock) return;
    close();
    if (event.element == MarkdownElement::BlockQuote ||
        event.element == MarkdownElement::ListItem) {
      if (containers_.empty()) fatal("Markdown events close a container that never opened");
      containers_.pop_back();
    }
  }

  // Inline events set both ends of a block opened this way.
  void open_empty(BlockKind kind) {
    current_ = Current{kind, std::numeric_limits<std::uint64_t>::max(), 0};
  }

  void grow(Span range) {
    if (!current_) {
      current_ = Current{context_kind(), range.start, range.end};
      return;
    }
    current_->start = std::min(current_->start, range.start);
    current_->end = std::max(current_->end, range.end);
  }

  void close() {
    if (current_ && current_->end > current_->start) {
      append(current_->kind, current_->start, current_->end);
    }
    current_.reset();
  }

  void append(BlockKind kind, std::uint64_t start, std::uint64_t end) {
    out_.blocks.push_back(Block{{}, start, end, kind});
    out_.quoted.push_back(inside_quote());
  }

  BlockKind context_kind() const {
    return containers_.empty() ? BlockKind::Paragraph : containers_.back();
  }

  bool inside_quote() const {
    for (BlockKind kind : containers_) {
      if (kind == BlockKind::BlockQuote) return true;
    }
    return false;
  }

  std::optional<Current> current_;
  std::vector<BlockKind> containers_;
  int code_skip_ = 0;
  int table_skip_ = 0;
  MarkdownBlocks out_;
};

MarkdownBlocks markdown_blocks(std::string_view text) {
  MarkdownSegmenter segmenter;
  internal::read_markdown_events(text, [&](const MarkdownEvent& e) { segmenter.handle(e); });
  return segmenter.finish();
}

void add_sentences(std::string_view text, Block& block, QuoteMarkers markers) {
  if (block.kind == BlockKind::Code) return;
  block.sentences = split_sentences(text, block.start, block.end, markers);
}

}  // namespace

std::vector<Block> segment_plain(std::string_view text) {
  std::vector<Block> blocks;
  std::optional<Block> open;
  // Per line: where its first non-white-space character starts and where its
  // last one ends; a line without any is blank.
  std::optional<std::size_t> first;
  std::size_t last_end = 0;
  auto finish_line = [&] {
    if (!first) {
      if (open) blocks.push_back(*open);
      open.reset();
      return;
    }
    if (!open) open = Block{{}, *first, 0, BlockKind::Paragraph};
    open->end = last_end;
    first.reset();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = decode_utf8(text, pos);
    if (!is_white_space(c.code_point)) {
      if (!first) first = pos;
      last_end = pos + c.length;
    }
    pos += c.length;
    if (c.code_point == '\n') finish_line();
  }
  // The text's last line, unless it ended with "\n" (then it is already done).
  if (!text.empty() && text.back() != '\n') finish_line();
  if (open) blocks.push_back(*open);
  return blocks;
}

std::vector<Block> segment_markdown(std::string_view text) { return markdown_blocks(text).blocks; }

std::vector<Block> segment_text(std::string_view text, bool markdown) {
  if (!markdown) {
    std::vector<Block> blocks = segment_plain(text);
    for (Block& block : blocks) add_sentences(text, block, QuoteMarkers::Text);
    return blocks;
  }
  MarkdownBlocks found = markdown_blocks(text);
  for (std::size_t i = 0; i < found.blocks.size(); ++i) {
    add_sentences(text, found.blocks[i],
                  found.quoted[i] ? QuoteMarkers::WhiteSpace : QuoteMarkers::Text);
  }
  return std::move(found.blocks);
}

}  // namespace quorvel::core
