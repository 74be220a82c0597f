// A .docx package held in memory: its parts as (name, bytes) pairs in archive
// order, read from and written back to ZIP bytes. Only this folder's package
// source sees the ZIP and compression libraries.
//
//   auto package = open_package(bytes);
//   auto xml = part_text(*package, "word/document.xml");
//   set_part(*package, "word/document.xml", revised);
//   auto zip = write_package(*package);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "docx/error.h"

namespace quorvel::docx {

struct DocxPart {
  std::string name;   // the entry name as stored, compared exactly
  std::string bytes;  // uncompressed content
  bool operator==(const DocxPart&) const = default;
};

// Every operation acts on the first part of a given name.
struct DocxPackage {
  std::vector<DocxPart> parts;
  bool operator==(const DocxPackage&) const = default;
};

// Far above any real document, so only a hostile archive meets them.
struct PackageLimits {
  std::uint64_t max_entry_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_total_bytes = std::uint64_t{512} << 20;
  std::uint64_t max_entries = 65536;
};

// Directory entries are skipped. An empty input, a non-ZIP input, an encrypted
// entry or an unsupported method is a NotZip error; a damaged stream, a wrong
// checksum or an entry past the limits an Io error.
core::Result<DocxPackage, DocxError> open_package(std::string_view bytes,
                                                  const PackageLimits& limits = {});

// The part's bytes checked as UTF-8, or nullopt when no part has the name.
core::Result<std::optional<std::string>, DocxError> part_text(const DocxPackage& package,
                                                              std::string_view name);

// The main document part, word/document.xml, checked as UTF-8; a MissingPart
// error when the package has none.
core::Result<std::string, DocxError> document_part_text(const DocxPackage& package);

// Replaces the first part of that name in place, or appends a new part.
void set_part(DocxPackage& package, std::string_view name, std::string bytes);

// Every part in stored order, compressed afresh with Deflate, stamped with the
// current UTC time.
core::Result<std::string, DocxError> write_package(const DocxPackage& package);

}  // namespace quorvel::docx
