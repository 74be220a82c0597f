/*
 * Checks how comments get into a Word package: a record becomes a w:comment element, the elements
 * are merged into the comments part, and the package's content types and relationships are made to
 * name that part. The expected XML is mostly compared as exact text, so attribute order and
 * spacing count. The fixtures are small fragments, not complete documents.
 */
#include "docx/internal/comments.h"

#include <gtest/gtest.h>

namespace quorvel::docx {
namespace {

using namespace std::string_literals;

constexpr const char* kRelsType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

// Words are also split at the no-break space and the ideographic space. A whole character is
// taken, not a byte, so the two-byte É survives, and case is left as it is.
TEST(CommentInitials, FirstCharacterOfEachWord) {
  const struct {
    const char* author;
    const char* initials;
  } cases[] = {
      {"jane q. doe", "jqd"},
      {"  \t quorvel \n", "q"},
      {"", ""},
      {" \u00A0\u3000", ""},
      {"\u00E9mile\u00A0z\u3000\u00DFx", "\u00E9z\u00DF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.author);
    EXPECT_EQ(comment_initials(c.author), c.initials);
  }
}

TEST(RenderComment, AttributesInitialsAndEscaping) {
  // Rendering uppercases the initials, which can lengthen them: ß becomes SS, so "O'Brien ßtrasse"
  // gives OSS. An author without initials gets Q, and a record without a date gets no w:date
  // attribute. Control characters that XML 1.0 forbids are dropped while the tab stays. The s
  // suffix keeps the text after the NUL, where a plain literal would be cut off.
  const struct {
    CommentRecord record;
    const char* xml;
  } cases[] = {
      {{.id = 8, .author = "jane q. doe", .date = "2026-01-31T09:05:00Z", .comment_text = "Use <may> & go"},
       "<w:comment w:id=\"8\" w:author=\"jane q. doe\" w:initials=\"JQD\" w:date=\"2026-01-31T09:05:00Z\"><w:p><w:r>"
       "<w:t xml:space=\"preserve\">Use &lt;may&gt; &amp; go</w:t></w:r></w:p></w:comment>"},
      {{.id = 1, .author = "", .comment_text = "it's \"so\""},
       "<w:comment w:id=\"1\" w:author=\"\" w:initials=\"Q\"><w:p><w:r><w:t xml:space=\"preserve\">it's "
       "&quot;so&quot;</w:t></w:r></w:p></w:comment>"},
      {{.id = 2, .author = "O'Brien \u00DFtrasse", .comment_text = "bell\x07 nul\x00 esc\x1B tab\t"s},
       "<w:comment w:id=\"2\" w:author=\"O'Brien \u00DFtrasse\" w:initials=\"OSS\"><w:p><w:r><w:t "
       "xml:space=\"preserve\">bell nul esc tab\t</w:t></w:r></w:p></w:comment>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(render_comment(c.record), c.xml);
  }
}

TEST(MaxCommentId, LargestReadableId) {
  // An id that is empty, not a number or too large is passed over, and the id on the w:comments
  // root does not count. With no readable id the result is 0.
  const struct {
    const char* part;
    std::uint64_t id;
  } cases[] = {
      {"<w:comments><w:comment w:id=\"3\"/><w:comment w:author=\"a\" w:id=\"7\"></w:comment></w:comments>", 7},
      {"<w:comments><w:comment w:id=\"+7\"/><w:comment w:id=\"2\"/></w:comments>", 7},
      {"<w:comments w:id=\"50\"><w:comment w:id=\"x1\"/><w:comment w:id=\"\"/><w:comment "
       "w:id=\"99999999999999999999\"/></w:comments>",
       0},
      {"<w:comment w:id='4'/><w:comment w:id=\"5", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(max_comment_id(c.part), c.id);
  }
}

TEST(MergeCommentsPart, AppendsBeforeTheEndTagOrCreatesAPart) {
  const std::vector<CommentRecord> records{{.id = 8, .author = "q", .comment_text = "a"},
                                           {.id = 9, .author = "q", .comment_text = "b"}};
  const std::string rendered = render_comments(records);
  EXPECT_EQ(rendered, render_comment(records[0]) + render_comment(records[1]));
  // The new comments go before the first end tag, and whatever follows it is kept.
  EXPECT_EQ(merge_comments_part(std::string("<x><w:comment w:id=\"7\"/></w:comments>tail</w:comments>"), records),
            "<x><w:comment w:id=\"7\"/>" + rendered + "</w:comments>tail</w:comments>");
  const std::string fresh =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
      rendered + "</w:comments>";
  EXPECT_EQ(merge_comments_part(std::nullopt, records), fresh);
  // A self-closed root has no end tag to insert before, so the part is written anew, just as when
  // there is none.
  EXPECT_EQ(merge_comments_part(std::string("<w:comments xmlns:w=\"x\"/>"), records), fresh);
}

DocxPackage package_with(std::string types, std::string rels) {
  // The tests below index into parts, so content types must stay at 0 and relationships at 1.
  return {{{"[Content_Types].xml", std::move(types)}, {"word/_rels/document.xml.rels", std::move(rels)}}};
}

TEST(RegisterCommentsPart, AddsOverrideAndRelationshipOnce) {
  // The next id is one above the highest number found after "rId". Leading digits are enough, so
  // rId12x counts as 12; rIdx has none and the 20-digit one is too large. The new id is therefore
  // rId13.
  DocxPackage package = package_with("<Types><Default/></Types>",
                                     "<Relationships><Relationship Id=\"rId9\"/><Relationship Id=\"rId12x\"/>"
                                     "<Relationship Id=\"rIdx\"/><Relationship Id=\"rId99999999999999999999\"/>"
                                     "</Relationships>");
  ASSERT_TRUE(register_comments_part(package).ok());
  EXPECT_EQ(package.parts[0].bytes,
            "<Types><Default/><Override PartName=\"/word/comments.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/></Types>");
  EXPECT_EQ(package.parts[1].bytes,
            std::string("<Relationships><Relationship Id=\"rId9\"/><Relationship Id=\"rId12x\"/><Relationship "
                        "Id=\"rIdx\"/><Relationship Id=\"rId99999999999999999999\"/><Relationship Id=\"rId13\" Type=\"") +
                kRelsType + "\" Target=\"comments.xml\"/></Relationships>");
  const DocxPackage registered = package;
  // Registering again must change nothing, otherwise a package commented on twice would hold
  // duplicate entries.
  ASSERT_TRUE(register_comments_part(package).ok());
  EXPECT_EQ(package, registered);

  DocxPackage empty_rels = package_with("<Types/>", "<Relationships></Relationships>");
  ASSERT_TRUE(register_comments_part(empty_rels).ok());
  EXPECT_EQ(empty_rels.parts[0].bytes, "<Types/>");
  // With no ids to go by, numbering starts at 1.
  EXPECT_NE(empty_rels.parts[1].bytes.find("Id=\"rId1\""), std::string::npos);
}

TEST(RegisterCommentsPart, MissingOrInvalidPartsFail) {
  const struct {
    const char* name;
    DocxPackage package;
    const char* error;
  } cases[] = {
      {"no content types", {{{"word/_rels/document.xml.rels", "<Relationships/>"}}},
       "not a Word document: missing [Content_Types].xml"},
      {"no relationships", {{{"[Content_Types].xml", "<Types/>"}}},
       "not a Word document: missing word/_rels/document.xml.rels"},
      {"relationships not UTF-8", package_with("<Types/>", "\xFF"),
       "malformed document.xml: word/_rels/document.xml.rels is not valid UTF-8"},
  };
  // Each case is copied because the table is const and register_comments_part takes a package it
  // can change.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    auto registered = register_comments_part(c.package);
    // Has to be an ASSERT, as the next line reads the error, which exists only after a failure.
    ASSERT_FALSE(registered.ok());
    EXPECT_EQ(to_string(registered.error()), c.error);
  }
}

TEST(LeadingDigits, AsciiDigitsOnly) {
  EXPECT_EQ(leading_digits("12a3"), "12");
  // U+0661 is a digit in Unicode but not in ASCII, so it ends the run at once.
  EXPECT_EQ(leading_digits("\u0661"), "");
  EXPECT_EQ(leading_digits(""), "");
}

}  // namespace
}  // namespace quorvel::docx
