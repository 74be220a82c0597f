/*
 * Builds one fixed error without looking at any document bytes.
 */
#include "docx/unsupported.h"

namespace quorvel::docx {

DocxError unsupported_docx_error() {
  return {.kind = DocxErrorKind::NotZip,
          .detail = "Word documents are not supported in this build yet"};
}

}  // namespace quorvel::docx
