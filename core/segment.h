// Segmentation: a document's text cut into blocks (paragraphs, headings, list
// items, block quotes and code), each non-code block with its sentences. Plain
// text splits at blank lines; Markdown is read as CommonMark with pipe tables.
// The model holds byte offsets into the text, never copies of it. A text
// longer than kMaxModelTextBytes is a broken invariant (every reader caps
// documents far below) and ends the process.
//
//   const TextModel model = segment_text(text, /*markdown=*/true);
//   for (const Block& b : model.blocks())
//     for (const Sentence& s : b.sentences) use(span_text({s.start, s.end}, text));
#pragma once

#include <string_view>

#include "core/types.h"

namespace quorvel::core {

// The blocks of `text` in document order; every non-code block carries its
// sentences, code blocks none.
TextModel segment_text(std::string_view text, bool markdown);

// Bare blocks (no sentences). Plain text: paragraphs separated by blank lines,
// each trimmed of white space at both ends.
TextModel segment_plain(std::string_view text);

// Bare blocks of a Markdown text. Tables and HTML blocks give no block.
TextModel segment_markdown(std::string_view text);


}  // namespace quorvel::core
