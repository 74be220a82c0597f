/*
 * Opens the package, takes its document part and extracts the text, passing on the first error
 * met.
 */
#include "docx/text.h"

#include "docx/internal/document_text.h"
#include "docx/internal/package.h"

namespace quorvel::docx {

core::Result<std::string, DocxError> read_docx_text(std::string_view bytes) {
  auto package = open_package(bytes);
  if (!package) return core::fail(std::move(package).error());
  auto xml = document_part_text(*package);
  if (!xml) return core::fail(std::move(xml).error());
  auto text = extract_document_text(*xml);
  if (!text) return core::fail(std::move(text).error());
  // Moves the string out of the local extraction result, avoiding a copy.
  return std::move(text->text);
}

}  // namespace quorvel::docx
