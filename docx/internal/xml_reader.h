// A small XML pull tokenizer that reports every event with the exact bytes it
// was read from, so a rewriter can copy untouched markup back byte for byte.
// It checks what a Word part needs to be well formed (names, quoting, matching
// end tags, one root, characters XML allows) and never expands anything a
// DOCTYPE declares: only the five predefined entities and character references
// are decoded, and only when asked (unescape_xml_text).
//
//   XmlReader reader(xml);
//   for (;;) {
//     auto event = reader.next();
//     if (!event) return fail(event.error());
//     if (event->kind == XmlEventKind::End) break;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::docx {

enum class XmlEventKind : std::uint8_t {
  StartTag,
  EndTag,
  EmptyTag,  // <a/>: one event, not a start and an end
  Text,      // character data, still escaped
  CData,     // content holds what stands between <![CDATA[ and ]]>
  Other,     // declaration, processing instruction, comment, DOCTYPE
  End,       // end of input
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::size_t begin = 0;  // raw bytes [begin, end) of the input
  std::size_t end = 0;
  std::string_view name;        // qualified tag name ("w:t")
  std::string_view local_name;  // after the prefix ("t")
  std::string_view content;     // Text: the raw character data; CData: its content
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view xml) : xml_(xml) {}

  // The next event; the error text says what is wrong and where ("line 3, column 7").
  core::Result<XmlEvent, std::string> next();

  // `message` followed by the line and column of `offset`.
  std::string error_at(std::size_t offset, std::string_view message) const;

 private:
  core::Result<XmlEvent, std::string> read_markup();
  core::Result<XmlEvent, std::string> read_tag();
  core::Result<XmlEvent, std::string> read_end_tag();
  core::Result<XmlEvent, std::string> read_until(std::string_view opener, std::string_view closer,
                                                 XmlEventKind kind, const char* what);
  core::Result<XmlEvent, std::string> read_doctype();

  std::string_view xml_;
  std::size_t at_ = 0;
  bool checked_characters_ = false;
  bool seen_root_ = false;
  std::vector<std::string_view> open_;
};

// Appends the character data `raw` with its references decoded: &amp; &lt; &gt;
// &apos; &quot; and decimal or hexadecimal character references. Any other
// entity, or a reference to a character XML forbids (&#0;), is an error.
core::Status<std::string> unescape_xml_text(std::string_view raw, std::string& out);

// True for a code point XML 1.0 allows in a document.
bool is_xml_char(char32_t c);

}  // namespace quorvel::docx
