/*
 * Writes ZIP archives into a string and builds a small Word package on top of that. build_zip
 * passes over the entries once, adding each header and its packed data to the output and the
 * matching directory record to a second string, which goes in after the last entry and before the
 * end record. Checksums and sizes that an entry overrides are written to both headers as given.
 * Sizes and offsets take 32 bits and the entry count 16, so archives must stay within the plain
 * ZIP limits.
 */
#include "docx/support/zip_builder.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

namespace quorvel::docx::testing {
namespace {

// ZIP numbers are little-endian: 0x1234 goes out as 34 12. Bits above the low 16 are dropped.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so the signature 0x04034b50 comes out as 50 4b 03 04, which begins with "PK".
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string compress(const std::string& data, std::uint16_t method) {
  if (method == 0) return data;
  if (method == 8) {
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate data without its own header and trailer, which
    // is the form a ZIP entry holds.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit on the packed size, so a single deflate call with Z_FINISH
    // has room for everything. The string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }
  if (method == 12) {
    // bzip2 documents one percent plus 600 bytes as enough spare room: 1000 bytes of input get
    // 1610. The call takes size as the capacity and leaves the written length in it.
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                             static_cast<unsigned int>(data.size()), 9, 0, 0);
    out.resize(size);
    return out;
  }
  if (method == 93) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    // The inner call returns the number of bytes written, and the outer one trims the buffer to
    // it.
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
  }
  return data;  // a method no reader here knows: the bytes go in as they are
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::string packed = compress(entry.data, entry.method);
    // ZIP takes the checksum and this size from the unpacked data, so both come from entry.data
    // and not from packed.
    const std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    // Bit 0 of the flags marks an entry as encrypted.
    const std::uint16_t flags = entry.encrypted ? 1 : 0;
    // Has to be read before the local header is appended, because the directory record must point
    // at the first byte of that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The version needed to extract, times ten: 6.3 for zstd and 2.0 for the rest.
    const std::uint16_t version = entry.method == 93 ? 63 : 20;
    // Local header: signature, version, flags, method, time, date, crc, sizes, name and extra lengths.
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, flags);
    put16(out, entry.method);
    put16(out, 0);
    // The DOS date for 1 January 1980, day 1 plus month 1 shifted by five bits. A fixed date means
    // that the same entries give the same bytes.
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += packed;
    // Central directory record.
    put32(directory, 0x02014b50);
    // The directory record has two version fields, the one that made the entry and the one needed
    // to read it. Both get the same value.
    put16(directory, version);
    put16(directory, version);
    put16(directory, flags);
    put16(directory, entry.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(packed.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    // The zeros are, in order, the extra field length, comment length, disk number, internal
    // attributes and, in 32 bits, external attributes.
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // End record: two disk numbers, the entry count for this disk and in total, the size and offset
  // of the directory, and the length of an empty archive comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// Only the prefixes w and m are declared here. A body that uses another one, such as mc, has to
// declare it itself.
const char* const kDocumentNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";

// Nothing is added around the body, not even a line break, so whole documents can be compared as
// strings.
std::string document_xml(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") +
         kDocumentNamespaces + "><w:body>" + body + "</w:body></w:document>";
}

// Extra entries are appended and do not replace the parts above, so one with the same name ends up
// in the archive twice. Nor are they added to the content types or relationships, where the
// default for the xml extension is all they get.
std::string minimal_docx(const std::string& body, const std::vector<ZipEntry>& extra) {
  std::vector<ZipEntry> entries{
      {.name = "[Content_Types].xml",
       .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/word/document.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
               "<Override PartName=\"/word/styles.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
               "<Override PartName=\"/word/settings.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
               "</Types>"},
      {.name = "_rels/.rels",
       .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"word/document.xml\"/></Relationships>"},
      {.name = "word/document.xml", .data = document_xml(body)},
      {.name = "word/_rels/document.xml.rels",
       .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
               "Target=\"styles.xml\"/>"
               "<Relationship Id=\"rId4\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
               "Target=\"settings.xml\"/></Relationships>"},
      {.name = "word/styles.xml",
       .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
      {.name = "word/settings.xml",
       .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  return build_zip(entries);
}

}  // namespace quorvel::docx::testing
