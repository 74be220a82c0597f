#include "core/segment.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/fatal.h"
#include "core/file_io.h"
#include "core/internal/markdown_events.h"
#include "core/sentence.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

using internal::MarkdownElement;
using internal::MarkdownEvent;
using internal::MarkdownEventType;

static_assert(kMaxDocumentBytes <= kMaxModelTextBytes, "a document the readers accept must fit the text model");

// Every reader caps what it hands the linter (documents at 1 GiB, rule files
// and examples far lower), so a longer text here is a caller's fault.
void check_model_size(std::string_view text) {
  if (text.size() > kMaxModelTextBytes) {
    fatal("a text of " + std::to_string(text.size()) + " bytes is longer than the " +
          std::to_string(kMaxModelTextBytes) + " bytes the linter segments");
  }
}

// Adds each block to the model as it closes, with its sentences unless the
// model is to hold bare blocks. A block inside a block quote carries the ">"
// markers of its continuation lines inside its span.
class MarkdownSegmenter {
 public:
  MarkdownSegmenter(std::string_view text, bool with_sentences, TextModel& model)
      : text_(text), with_sentences_(with_sentences), model_(model) {}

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

  void finish() { close(); }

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
    model_.add_block(kind, start, end);
    if (with_sentences_ && kind != BlockKind::Code) {
      splitter_.add_sentences(text_, start, end, inside_quote() ? QuoteMarkers::WhiteSpace : QuoteMarkers::Text,
                              model_);
    }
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
  std::string_view text_;
  bool with_sentences_;
  TextModel& model_;
  SentenceSplitter splitter_;
};

TextModel markdown_model(std::string_view text, bool with_sentences) {
  TextModel model(text.size());
  MarkdownSegmenter segmenter(text, with_sentences, model);
  internal::read_markdown_events(text, [&](const MarkdownEvent& e) { segmenter.handle(e); });
  segmenter.finish();
  return model;
}

// Where the last character of [first, to) that is not white space ends, given
// that the one at `first` is not.
std::size_t last_non_white_space_end(std::string_view text, std::size_t first, std::size_t to) {
  // From the end, while the bytes are ASCII; past ASCII, read forward as the
  // characters run.
  std::size_t end = to;
  while (end > first) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte >= 0x80) break;
    if (!is_white_space(byte)) return end;
    --end;
  }
  std::size_t last_end = first;
  for (std::size_t pos = first; pos < to;) {
    const auto c = decode_utf8(text, pos);
    pos += c.length;
    if (!is_white_space(c.code_point)) last_end = pos;
  }
  return last_end;
}

// Calls `add` with the start and end of each paragraph of a plain text: the
// lines between blank ones, from the first character of the first line that
// is not white space to the end of the last such character of the last line.
template <class Add>
void for_each_plain_block(std::string_view text, Add&& add) {
  struct Open {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::optional<Open> open;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t newline = text.find('\n', pos);
    const std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    const std::size_t first = line_end - trim_white_space_start(text.substr(pos, line_end - pos)).size();
    if (first == line_end) {
      if (open) add(open->start, open->end);
      open.reset();
    } else {
      if (!open) open = Open{first, 0};
      open->end = last_non_white_space_end(text, first, line_end);
    }
    pos = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  if (open) add(open->start, open->end);
}

TextModel plain_model(std::string_view text, bool with_sentences) {
  check_model_size(text);
  TextModel model(text.size());
  SentenceSplitter splitter;
  for_each_plain_block(text, [&](std::size_t start, std::size_t end) {
    model.add_block(BlockKind::Paragraph, start, end);
    if (with_sentences) splitter.add_sentences(text, start, end, QuoteMarkers::Text, model);
  });
  return model;
}

}  // namespace

TextModel segment_plain(std::string_view text) { return plain_model(text, false); }

TextModel segment_markdown(std::string_view text) {
  check_model_size(text);
  return markdown_model(text, false);
}

TextModel segment_text(std::string_view text, bool markdown) {
  check_model_size(text);
  return markdown ? markdown_model(text, true) : plain_model(text, true);
}

}  // namespace quorvel::core
