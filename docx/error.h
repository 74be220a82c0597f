// Word documents: reading the plain text of a .docx package for the lint
// command and writing findings back into a copy of it for `--fix`. Every
// operation fails with a DocxError; nothing here prints or touches the disk.
//
//   auto text = read_docx_text(bytes);
//   if (!text) return "failed to read memo.docx: " + to_string(text.error());
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::docx {

enum class DocxErrorKind : std::uint8_t {
  NotZip,             // not a readable ZIP archive, or an entry that cannot be opened
  Io,                 // a damaged entry, a wrong checksum, an entry past the size limits
  Xml,                // a part's XML does not parse
  MissingPart,        // detail: the missing part's name
  MalformedDocument,  // a part is not well-formed XML or not valid UTF-8
};

struct DocxError {
  DocxErrorKind kind = DocxErrorKind::NotZip;
  std::string detail;
  bool operator==(const DocxError&) const = default;
};

// "not a valid .docx (zip) file: {}", "i/o error: {}", "xml error: {}",
// "not a Word document: missing {}", "malformed document.xml: {}".
std::string to_string(const DocxError& error);

}  // namespace quorvel::docx
