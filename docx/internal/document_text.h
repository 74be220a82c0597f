// The plain text of a main document part together with the span of every text
// node (every element whose local name is `t`, whatever its prefix), so that
// offsets into the text can be traced back into the XML.
//
//   auto text = extract_document_text(xml);
//   for (const TextNodeSpan& node : text->nodes) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "docx/error.h"
#include "docx/internal/xml_reader.h"

namespace quorvel::docx {

struct TextNodeSpan {
  std::uint64_t index = 0;  // ordinal in document order, equal to the position in `nodes`
  std::uint64_t start = 0;  // byte offsets into DocumentText::text, end exclusive
  std::uint64_t end = 0;
  bool operator==(const TextNodeSpan&) const = default;
};

struct DocumentText {
  std::string text;
  std::vector<TextNodeSpan> nodes;  // increasing, non-overlapping
  bool operator==(const DocumentText&) const = default;
};

// Numbers text nodes the way extract_document_text does. Every pass over a
// document feeds it every event, so all passes agree on which node is which.
class TextNodeCounter {
 public:
  // True when `event` completes a text node (the end tag of an open `t`, or an
  // empty-element `t`); that node's index is count() - 1 afterwards.
  bool completes_node(const XmlEvent& event);
  bool in_node() const { return open_; }
  std::uint64_t count() const { return count_; }

 private:
  bool open_ = false;
  std::uint64_t count_ = 0;
};

core::Result<DocumentText, DocxError> extract_document_text(std::string_view xml);

}  // namespace quorvel::docx
