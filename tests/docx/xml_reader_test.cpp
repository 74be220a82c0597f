/*
 * Checks the XML reader and the entity decoder by feeding them whole documents and short texts.
 * read_all pulls events from an XmlReader until it reports an error or End, and the tests compare
 * the collected events or the error message. Messages carry a line and a column, so the table of
 * malformed inputs pins the position as well as the wording. unescape_xml_text has a table of its
 * own, because the reader hands text back undecoded.
 */
#include "docx/internal/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::docx {
namespace {

// Every event of a document, or the first error.
struct Read {
  // Events read before an error stay here, so it is the empty error string that tells a complete
  // read from a broken one.
  std::vector<XmlEvent> events;
  std::string error;
};

Read read_all(std::string_view xml) {
  Read out;
  XmlReader reader(xml);
  // The bound turns a reader that neither ends nor fails into a test failure instead of a hang.
  for (int guard = 0; guard < 10000; ++guard) {
    auto event = reader.next();
    if (!event) {
      out.error = event.error();
      return out;
    }
    out.events.push_back(*event);
    // End is stored before the return, so a complete read has it as its last event.
    if (event->kind == XmlEventKind::End) return out;
  }
  ADD_FAILURE() << "reader did not finish";
  return out;
}

TEST(XmlReader, EventsCoverEveryInputByteInOrder) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x \"<y>\">]><!-- c --><a:d xmlns:a='u' b = \"1\" >"
      "t&amp;<![CDATA[<raw>]]><e/><a:f  c='2'/></a:d >\n";
  const Read read = read_all(xml);
  ASSERT_EQ(read.error, "");
  std::string joined;
  // The joined ranges equal the input only if they neither overlap nor leave a gap, white space
  // and the document type included.
  for (const XmlEvent& e : read.events) joined += xml.substr(e.begin, e.end - e.begin);
  EXPECT_EQ(joined, xml);
  std::vector<std::string> names;
  for (const XmlEvent& e : read.events) {
    if (!e.name.empty()) names.push_back(std::string(e.name) + "|" + std::string(e.local_name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a:d|d", "e|e", "a:f|f", "a:d|d"}));
  // The start tag is event 4 because the declaration, the line break after it, the document type
  // and the comment take 0 to 3.
  EXPECT_EQ(read.events[4].kind, XmlEventKind::StartTag);
  EXPECT_EQ(read.events[5].content, "t&amp;");
  EXPECT_EQ(read.events[6].kind, XmlEventKind::CData);
  EXPECT_EQ(read.events[6].content, "<raw>");
  EXPECT_EQ(read.events[7].kind, XmlEventKind::EmptyTag);
  EXPECT_EQ(read.events.back().kind, XmlEventKind::End);
}

TEST(XmlReader, RejectsMalformedDocuments) {
  // Columns start at 1 and count characters: in the last row the two-byte character is column 4,
  // so the end tag is at 5. An unclosed root is reported just past the input, whose 7 characters
  // give column 8, while an unterminated tag or comment is reported where it starts.
  const struct {
    const char* name;
    std::string xml;
    const char* error;
  } cases[] = {
      {"mismatched end tag", "<a><b></a>", "end tag </a> does not match <b> at line 1, column 7"},
      {"unclosed root", "<a><b/>", "unclosed element <a> at line 1, column 8"},
      {"end tag without start", "<a/></b>", "end tag </b> without a start tag at line 1, column 5"},
      {"no root", "<?xml version=\"1.0\"?>  ", "no root element at line 1, column 24"},
      {"second root", "<a/><b/>", "a second root element at line 1, column 5"},
      {"text outside root", "<a/>x", "text outside the root element at line 1, column 5"},
      {"unquoted attribute", "<a b=c/>", "expected a quoted attribute value at line 1, column 6"},
      {"attributes not separated", "<a b='1'c='2'/>", "malformed attribute in <a> at line 1, column 9"},
      {"lt in attribute", "<a b='<'/>", "\"<\" in an attribute value at line 1, column 6"},
      {"entity in attribute", "<a b='&nbsp;'/>", "undefined entity &nbsp; at line 1, column 6"},
      {"unterminated comment", "<a><!-- x</a>", "unterminated comment at line 1, column 4"},
      {"unterminated tag", "<a b='1'", "unterminated tag <a> at line 1, column 1"},
      {"control character", "<a>\n  x\x01</a>", "character not allowed in XML at line 2, column 4"},
      {"U+FFFF", "<a>\xEF\xBF\xBF</a>", "character not allowed in XML at line 1, column 4"},
      {"column counts characters", "<a>\xC3\xA9</b>", "end tag </b> does not match <a> at line 1, column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.xml).error, c.error);
  }
}

TEST(XmlReader, EndTagMayEndInWhiteSpace) {
  EXPECT_EQ(read_all("<a><b></b \n></a\t>").error, "");
}

TEST(UnescapeXmlText, DecodesOnlyPredefinedEntitiesAndCharacterReferences) {
  // The hexadecimal 2014 and the decimal 8212 are the same character and must decode alike, but a
  // capital X is refused. A reference without a semicolon is quoted from its ampersand to the end
  // of the text.
  const struct {
    const char* raw;
    const char* text;   // when it decodes
    const char* error;  // when it does not
  } cases[] = {
      {"a &amp; b &lt;&gt;&apos;&quot;", "a & b <>'\"", ""},
      {"&#x2014;&#8212;&#X41;", "", "invalid character reference &#X41;"},
      {"&#x2014;&#8212;&#65;", "\u2014\u2014A", ""},
      {"&#x1F600;", "\U0001F600", ""},
      {"&nbsp;", "", "undefined entity &nbsp;"},
      {"&lol9;", "", "undefined entity &lol9;"},
      {"&#0;", "", "reference to character U+0000, which XML does not allow"},
      {"&#x1B;", "", "reference to character U+001B, which XML does not allow"},
      {"&#xD800;", "", "reference to character U+D800, which XML does not allow"},
      {"&#x110000;", "", "invalid character reference &#x110000;"},
      {"&#;", "", "invalid character reference &#;"},
      {"a & b", "", "unterminated reference \"& b\""},
      {"&ampx", "", "unterminated reference \"&ampx\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string out;
    const auto ok = unescape_xml_text(c.raw, out);
    // An empty error marks a row that must decode; on failure the output text is not checked.
    if (*c.error == '\0') {
      ASSERT_TRUE(ok.ok()) << ok.error();
      EXPECT_EQ(out, c.text);
    } else {
      ASSERT_FALSE(ok.ok());
      EXPECT_EQ(ok.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvel::docx
