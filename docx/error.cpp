/*
 * Turns a DocxError into one line of text, its kind choosing the prefix put before the detail.
 */
#include "docx/error.h"

namespace quorvel::docx {

std::string to_string(const DocxError& error) {
  switch (error.kind) {
    case DocxErrorKind::NotZip:
      return "not a valid .docx (zip) file: " + error.detail;
    case DocxErrorKind::Io:
      return "i/o error: " + error.detail;
    case DocxErrorKind::Xml:
      return "xml error: " + error.detail;
    case DocxErrorKind::MissingPart:
      return "not a Word document: missing " + error.detail;
    case DocxErrorKind::MalformedDocument:
      return "malformed document.xml: " + error.detail;
  }
  // Reached only when kind holds a value outside the enumerators; the detail then stands alone.
  return error.detail;
}

}  // namespace quorvel::docx
