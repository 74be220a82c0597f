#include "docx/text.h"

#include "docx/unsupported.h"

namespace quorvel::docx {

// TODO: unzip word/document.xml and collect its text nodes.
core::Result<std::string, DocxError> read_docx_text(std::string_view bytes) {
  return core::fail(unsupported_docx_error());
}

}  // namespace quorvel::docx
