// The plain text of a Word document, for linting it.
//
//   auto text = read_docx_text(bytes);
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "docx/error.h"

namespace quorvel::docx {

// The text of every text node in document order, a blank line after each
// paragraph, a tab for each tab and a line break for each break. `bytes` is the
// whole package.
core::Result<std::string, DocxError> read_docx_text(std::string_view bytes);

}  // namespace quorvel::docx
