// Test packages built by hand, byte by byte, so a test controls what a real
// writer never produces: compression methods, declared sizes, checksums and the
// encryption flag. Also a minimal Word package around a document body.
//
//   std::string zip = build_zip({{.name = "word/document.xml", .data = xml, .method = 93}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::docx::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;  // 0 stored, 8 deflate, 12 bzip2, 93 zstd; others raw
  std::optional<std::uint32_t> declared_size;  // the uncompressed size written, if not the real one
  std::optional<std::uint32_t> crc;            // the checksum written, if not the real one
  bool encrypted = false;                      // sets the flag; the data stays as it is
};

std::string build_zip(const std::vector<ZipEntry>& entries);

// The XML namespace declarations a Word body needs.
extern const char* const kDocumentNamespaces;

// document.xml with the given body inside <w:body>.
std::string document_xml(const std::string& body);

// [Content_Types].xml, _rels/.rels, word/document.xml, its relationships
// (rId1 and rId4), styles and settings, stored uncompressed, then `extra`.
std::string minimal_docx(const std::string& body, const std::vector<ZipEntry>& extra = {});

}  // namespace quorvel::docx::testing
