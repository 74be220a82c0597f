/*
 * Checks the zip layer below the docx reader and writer. open_package unpacks archive bytes into
 * an ordered list of named parts, set_part changes that list, part_text reads one part as UTF-8,
 * and write_package packs the list again. build_zip makes the source archives and can give an
 * entry a false CRC or size. Hostile archives go through read_docx_text, so their errors are
 * compared as its callers get them, while the size limits are tried on open_package with small
 * numbers. The time zone test changes process-wide state and has to restore it before any early
 * return.
 */
#include "docx/internal/package.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "docx/text.h"
#include "docx/support/zip_builder.h"

namespace quorvel::docx {
namespace {

using testing::build_zip;
using testing::ZipEntry;

// A trailing slash or backslash marks a directory, and such entries leave no part behind. An entry
// with an empty name is still kept, and the parts stay in archive order.
TEST(Package, ReadsEveryMethodAndSkipsDirectories) {
  const std::string big(100000, 'x');
  const std::string zip = build_zip({
      {.name = "a.xml", .data = "stored"},
      {.name = "dir/", .data = ""},
      {.name = "dir\\", .data = ""},
      {.name = "b.xml", .data = big, .method = 8},
      {.name = "c.xml", .data = big + "bz", .method = 12},
      {.name = "d.xml", .data = big + "zstd", .method = 93},
      {.name = "", .data = "nameless"},
  });
  auto package = open_package(zip);
  ASSERT_TRUE(package.ok()) << to_string(package.error());
  EXPECT_EQ(package->parts, (std::vector<DocxPart>{{"a.xml", "stored"},
                                                   {"b.xml", big},
                                                   {"c.xml", big + "bz"},
                                                   {"d.xml", big + "zstd"},
                                                   {"", "nameless"}}));
}

TEST(Package, WritesPartsBackInOrderAndSetPartKeepsPositions) {
  auto package = open_package(build_zip({{.name = "b", .data = "1"}, {.name = "a", .data = "2", .method = 93}}));
  ASSERT_TRUE(package.ok());
  // "b" exists, so its bytes are replaced in place; "c" does not, so it goes to the end. The
  // reread order is therefore b, a, c.
  set_part(*package, "b", "one");
  set_part(*package, "c", "three");
  auto written = write_package(*package);
  ASSERT_TRUE(written.ok()) << to_string(written.error());
  auto reread = open_package(*written);
  ASSERT_TRUE(reread.ok()) << to_string(reread.error());
  EXPECT_EQ(reread->parts, (std::vector<DocxPart>{{"b", "one"}, {"a", "2"}, {"c", "three"}}));
  // Deflate (method 8) everywhere, whatever the source used: the central directory
  // record's method field sits 10 bytes after its signature.
  const std::size_t record = written->find("PK\x01\x02");
  // Has to stop the test here: npos + 10 wraps round to 9, and the next check would read unrelated
  // bytes.
  ASSERT_NE(record, std::string::npos);
  // The field is two bytes, low byte first. The explicit length 2 keeps the zero byte, which would
  // otherwise end the literal.
  EXPECT_EQ(written->substr(record + 10, 2), std::string("\x08\x00", 2));
}

// The DOS hour and minute of the first central directory record.
std::pair<int, int> dos_hour_minute(const std::string& zip) {
  const std::size_t record = zip.find("PK\x01\x02");
  // The time is a 16-bit little-endian value at offset 12. Going through unsigned char keeps a
  // byte of 0x80 or more from being sign-extended into the upper bits.
  const auto time = static_cast<unsigned>(static_cast<unsigned char>(zip[record + 12])) |
                    static_cast<unsigned>(static_cast<unsigned char>(zip[record + 13])) << 8;
  // The hour is in the top five bits, the minute in the six below. For 09:05 the value is 9 * 2048
  // + 5 * 32 = 18592; shifted by 11 it gives 9, and shifted by 5 it gives 581, whose low six bits
  // are 5.
  return {static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F)};
}

std::pair<int, int> utc_hour_minute() {
  const auto now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  // Subtracting the start of the UTC day leaves the time since midnight, which hh_mm_ss splits
  // without consulting TZ.
  const std::chrono::hh_mm_ss clock(now - std::chrono::floor<std::chrono::days>(now));
  return {static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count())};
}

TEST(Package, EntryTimesAreUtcWhateverTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid after the
  // environment changes.
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);  // five and a half hours from UTC, so no zone lines up by chance
  tzset();
  // The clock is read on both sides of the write, since the minute can turn over in between; the
  // stamp may match either reading.
  const auto before = utc_hour_minute();
  auto written = write_package(DocxPackage{{{"a", "x"}}});
  const auto after = utc_hour_minute();
  // A null pointer means TZ was not set at all. That case needs unsetenv, because an empty TZ is
  // not the same as an absent one.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Asserted only after the zone is back: a failing ASSERT returns at once and would leave later
  // tests in this process running in the Kolkata zone.
  ASSERT_TRUE(written.ok());
  const auto stamped = dos_hour_minute(*written);
  EXPECT_TRUE(stamped == before || stamped == after) << stamped.first << ":" << stamped.second;
}

TEST(Package, PartTextChecksUtf8AndTellsAbsentFromEmpty) {
  // The name occurs twice and the first entry wins, so the result is an empty string and not
  // "second". In "bad.xml" the byte C3 announces a two-byte character, but "(" cannot continue
  // one.
  const DocxPackage package{{{"word/document.xml", ""}, {"bad.xml", "\xC3("}, {"word/document.xml", "second"}}};
  auto first = part_text(package, "word/document.xml");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, std::optional<std::string>(""));
  // Names are matched with case, so the capital W finds nothing. That is a successful result
  // holding nullopt, not an error.
  auto absent = part_text(package, "Word/document.xml");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, std::nullopt);
  auto bad = part_text(package, "bad.xml");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(to_string(bad.error()), "malformed document.xml: bad.xml is not valid UTF-8");
}

struct HostileCase {
  const char* name;
  std::string bytes;
  DocxErrorKind kind;
  const char* message;  // the display text, or its start when it ends in "…"
};

TEST(Package, HostileArchivesFailWithTheirKind) {
  const std::string doc = testing::document_xml("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  std::string truncated = build_zip({{.name = "word/document.xml", .data = doc, .method = 8}});
  // An end-of-central-directory record without a comment takes 22 bytes, so losing 30 removes it
  // and cuts into what stands before it.
  truncated.resize(truncated.size() - 30);
  // The kind tells where reading stopped. An archive that cannot be parsed, or uses encryption or
  // an unknown method, is NotZip; an entry whose data is damaged or too large is Io. Only a
  // readable archive gets as far as MissingPart or MalformedDocument.
  const HostileCase cases[] = {
      {"empty file", "", DocxErrorKind::NotZip, "not a valid .docx (zip) file: the file is empty"},
      {"not a zip", "plain text, not an archive", DocxErrorKind::NotZip, "not a valid .docx (zip) file: Not a zip archive"},
      {"truncated archive", truncated, DocxErrorKind::NotZip, "not a valid .docx (zip) file: …"},
      {"encrypted entry", build_zip({{.name = "word/document.xml", .data = doc, .encrypted = true}}),
       DocxErrorKind::NotZip, "not a valid .docx (zip) file: word/document.xml: encrypted entries are not supported"},
      {"unsupported method", build_zip({{.name = "word/document.xml", .data = doc, .method = 97}}),
       DocxErrorKind::NotZip, "not a valid .docx (zip) file: …"},
      {"bad CRC, deflate", build_zip({{.name = "word/document.xml", .data = doc, .method = 8, .crc = 1}}),
       DocxErrorKind::Io, "i/o error: word/document.xml: CRC error"},
      {"bad CRC, zstd", build_zip({{.name = "word/document.xml", .data = doc, .method = 93, .crc = 1}}),
       DocxErrorKind::Io, "i/o error: word/document.xml: CRC error"},
      {"damaged zstd stream",
       [&] {
         std::string zip = build_zip({{.name = "word/document.xml", .data = doc, .method = 93}});
         // The name is 17 bytes long, so this is byte 55 of the archive. XOR with a nonzero value
         // is certain to change it.
         zip[30 + 17 + 8] ^= 0x5A;  // inside the compressed data, after the local header and name
         return zip;
       }(),
       DocxErrorKind::Io, "i/o error: word/document.xml: …"},
      {"declared 4 GiB", build_zip({{.name = "word/document.xml", .data = doc, .method = 8, .declared_size = 0xFFFFFFFE}}),
       DocxErrorKind::Io, "i/o error: word/document.xml is larger than the 268435456 bytes this reader accepts"},
      {"no document part", build_zip({{.name = "word/other.xml", .data = doc}}), DocxErrorKind::MissingPart,
       "not a Word document: missing word/document.xml"},
      {"document part not UTF-8", build_zip({{.name = "word/document.xml", .data = "<w:t>\xFF</w:t>"}}),
       DocxErrorKind::MalformedDocument, "malformed document.xml: word/document.xml is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = read_docx_text(c.bytes);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind, c.kind) << to_string(text.error());
    const std::string message = c.message;
    const std::string shown = to_string(text.error());
    if (message.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, hence the 3. What is left must be a prefix of the
      // shown text, and the rest of the message stays open.
      EXPECT_TRUE(shown.starts_with(message.substr(0, message.size() - 3))) << shown;
    } else {
      EXPECT_EQ(shown, message);
    }
  }
}

TEST(Package, SizeLimitsHoldForLyingAndHonestEntries) {
  const std::string data(5000, 'a');
  // The limits are inclusive: an entry of exactly 4096 bytes opens. In the total case each entry
  // of 4000 bytes passes alone and two make 8000, but the third brings 12000, over 8192.
  const PackageLimits limits{.max_entry_bytes = 4096, .max_total_bytes = 8192, .max_entries = 3};
  // A declared size of 10 does not help an entry that unpacks to 5000 bytes, because the bytes
  // really produced are counted too. Empty entries still count towards max_entries.
  const struct {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* error;  // empty when the package opens
  } cases[] = {
      {"within limits", {{.name = "a", .data = data.substr(0, 4096), .method = 8}}, ""},
      {"declared too large", {{.name = "a", .data = data, .method = 8}},
       "i/o error: a is larger than the 4096 bytes this reader accepts"},
      {"deflate declaring less than it holds", {{.name = "a", .data = data, .method = 8, .declared_size = 10}},
       "i/o error: a is larger than the 4096 bytes this reader accepts"},
      {"zstd declaring less than it holds", {{.name = "a", .data = data, .method = 93, .declared_size = 10}},
       "i/o error: a is larger than the 4096 bytes this reader accepts"},
      {"package total",
       {{.name = "a", .data = data.substr(0, 4000)}, {.name = "b", .data = data.substr(0, 4000), .method = 8},
        {.name = "c", .data = data.substr(0, 4000), .method = 8}},
       "i/o error: the archive unpacks to more than the 8192 bytes this reader accepts"},
      {"entry count",
       {{.name = "a", .data = ""}, {.name = "b", .data = ""}, {.name = "c", .data = ""}, {.name = "d", .data = ""}},
       "i/o error: the archive holds 4 entries, more than the 3 this reader accepts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = open_package(build_zip(c.entries), limits);
    if (*c.error == '\0') {
      EXPECT_TRUE(package.ok()) << to_string(package.error());
    } else {
      ASSERT_FALSE(package.ok());
      EXPECT_EQ(to_string(package.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvel::docx
