/*
 * Walks the XML events of a document part once, building its plain text and the byte span of each
 * text node. TextNodeCounter sees each event first, and its open flag decides whether character
 * data is kept or dropped.
 */
#include "docx/internal/document_text.h"

namespace quorvel::docx {

bool TextNodeCounter::completes_node(const XmlEvent& event) {
  if (event.local_name != "t") return false;
  switch (event.kind) {
    case XmlEventKind::StartTag:
      open_ = true;
      return false;
    case XmlEventKind::EndTag: {
      // An end tag counts only if a node is open, so two nested t elements make one node,
      // completed at the inner end tag.
      const bool was_open = open_;
      open_ = false;
      count_ += was_open ? 1 : 0;
      return was_open;
    }
    case XmlEventKind::EmptyTag:
      ++count_;
      return true;
    default:
      return false;
  }
}

core::Result<DocumentText, DocxError> extract_document_text(std::string_view xml) {
  DocumentText out;
  XmlReader reader(xml);
  TextNodeCounter counter;
  std::uint64_t node_start = 0;
  for (;;) {
    auto event = reader.next();
    if (!event) return core::fail(DocxError{DocxErrorKind::MalformedDocument, event.error()});
    const XmlEvent& e = *event;
    if (e.kind == XmlEventKind::End) break;
    if (e.kind == XmlEventKind::StartTag && e.local_name == "t") node_start = out.text.size();
    const bool was_empty_tag = e.kind == XmlEventKind::EmptyTag;
    if (counter.completes_node(e)) {
      // An empty tag never sets node_start, so its zero-length span is taken from the current end
      // of the text.
      const std::uint64_t start = was_empty_tag ? out.text.size() : node_start;
      out.nodes.push_back({.index = counter.count() - 1, .start = start, .end = out.text.size()});
      continue;
    }
    if (e.kind == XmlEventKind::EndTag && e.local_name == "p") {
      // Paragraphs "a" and "b" give "a\n\nb\n\n" with spans 0 to 1 and 3 to 4.
      out.text += "\n\n";
    } else if (e.kind == XmlEventKind::EmptyTag && (e.local_name == "br" || e.local_name == "cr")) {
      out.text += '\n';
    } else if (e.kind == XmlEventKind::EmptyTag && e.local_name == "tab") {
      out.text += '\t';
    } else if (e.kind == XmlEventKind::Text && counter.in_node()) {
      if (auto ok = unescape_xml_text(e.content, out.text); !ok) {
        return core::fail(DocxError{DocxErrorKind::MalformedDocument, reader.error_at(e.begin, ok.error())});
      }
    } else if (e.kind == XmlEventKind::CData && counter.in_node()) {
      out.text += e.content;
    }
  }
  return out;
}

}  // namespace quorvel::docx
