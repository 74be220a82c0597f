/*
 * Pins how extract_document_text turns the XML of a Word body into plain text plus spans that tie
 * text nodes to their bytes in that text. One table wraps body fragments with document_xml and
 * compares text and spans exactly; the other feeds XML that must fail and compares the whole error
 * string. Findings address a document by these byte offsets, so a byte gained or lost here shifts
 * whatever is placed after it.
 */
#include "docx/internal/document_text.h"

#include <gtest/gtest.h>

#include "docx/support/zip_builder.h"

namespace quorvel::docx {
namespace {

using testing::document_xml;

TEST(ExtractDocumentText, TextAndNodeSpans) {
  const struct {
    const char* name;
    std::string body;
    // How an element is written matters: a self-closed paragraph adds nothing, an opened and
    // closed empty one adds two newlines. For tabs it is the reverse, so the four newlines after
    // "b" are the break, the carriage return and the paragraph end.
    std::string text;
    // Spans read {node index, first byte, byte past the end}. Paragraph ends belong to no node,
    // which leaves gaps: the first "Box" is 0 to 3, the second starts at 5.
    std::vector<TextNodeSpan> nodes;
  } cases[] = {
      {"one run", "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>", "Hello\n\n", {{0, 0, 5}}},
      {"split runs", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hello\n\n",
       {{0, 0, 3}, {1, 3, 5}}},
      {"empty paragraph element adds nothing", "<w:p/><w:p></w:p>", "\n\n", {}},
      {"tab, break and carriage return",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:cr/><w:tab></w:tab></w:r></w:p>", "a\tb\n\n\n\n",
       {{0, 0, 1}, {1, 2, 3}}},
      {"empty text node takes an index", "<w:p><w:r><w:t/><w:t>x</w:t></w:r></w:p>", "x\n\n", {{0, 0, 0}, {1, 0, 1}}},
      {"entities count unescaped bytes", "<w:p><w:r><w:t>A&amp;B&#x2014;</w:t><w:t>\xC3\xA9</w:t></w:r></w:p>",
       "A&B\u2014\xC3\xA9\n\n", {{0, 0, 6}, {1, 6, 8}}},
      {"CDATA is taken as it stands", "<w:p><w:r><w:t><![CDATA[a&amp;<b>]]></w:t></w:r></w:p>", "a&amp;<b>\n\n",
       {{0, 0, 9}}},
      {"HTML entity outside a text node is ignored", "<w:p><w:r><w:instrText>&nbsp;</w:instrText></w:r></w:p>",
       "\n\n", {}},
      {"deleted text and field instructions are left out",
       "<w:p><w:del><w:r><w:delText>old</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r>"
       "<w:ins><w:r><w:t>new</w:t></w:r></w:ins></w:p>",
       "new\n\n", {{0, 0, 3}}},
      {"text box with its fallback counts twice",
       "<w:p><w:r><mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice><w:txbxContent><w:p><w:r><w:t>Box</w:t>"
       "</w:r></w:p></w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p>"
       "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>After</w:t></w:r></w:p>",
       "Box\n\nBox\n\nAfter\n\n", {{0, 0, 3}, {1, 5, 8}, {2, 10, 15}}},
      {"equation text nodes count", "<w:p><m:oMath><m:r><m:t>x=1</m:t></m:r></m:oMath></w:p>", "x=1\n\n",
       {{0, 0, 3}}},
      {"table cells are paragraphs",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p>"
       "</w:tc></w:tr></w:tbl>",
       "A\n\nB\n\n", {{0, 0, 1}, {1, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = extract_document_text(document_xml(c.body));
    ASSERT_TRUE(text.ok()) << to_string(text.error());
    EXPECT_EQ(text->text, c.text);
    EXPECT_EQ(text->nodes, c.nodes);
  }
}

// Reference errors carry the column where the text starts, not that of the ampersand: 12 bytes of
// document tag and 5 of text tag put "a&nbsp;b" at column 18, although the ampersand stands at 19.
TEST(ExtractDocumentText, MalformedPartsGiveTheReadersText) {
  const struct {
    const char* name;
    // Passed on without document_xml, so the expected columns can be counted in the literal
    // itself.
    std::string xml;
    const char* error;
  } cases[] = {
      {"mismatched end tag", "<w:document><w:p></w:r></w:document>",
       "malformed document.xml: end tag </w:r> does not match <w:p> at line 1, column 18"},
      {"HTML entity in a text node", "<w:document><w:t>a&nbsp;b</w:t></w:document>",
       "malformed document.xml: undefined entity &nbsp; at line 1, column 18"},
      {"declared entities are never expanded",
       "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<w:document><w:t>&b;</w:t></w:document>",
       "malformed document.xml: undefined entity &b; at line 1, column 101"},
      {"reference to NUL", "<w:document><w:t>&#0;</w:t></w:document>",
       "malformed document.xml: reference to character U+0000, which XML does not allow at line 1, column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = extract_document_text(c.xml);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind, DocxErrorKind::MalformedDocument);
    EXPECT_EQ(to_string(text.error()), c.error);
  }
}

}  // namespace
}  // namespace quorvel::docx
