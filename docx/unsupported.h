// Until Word documents are read and revised, every package is refused the way a
// file that is not a ZIP archive is.
#pragma once

#include "docx/error.h"

namespace quorvel::docx {

DocxError unsupported_docx_error();

}  // namespace quorvel::docx
