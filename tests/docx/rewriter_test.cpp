/*
 * Checks rewrite_document_xml by comparing its output, character for character, with XML put
 * together by small string builders. Each row of a table pairs a body with edits keyed by text
 * node index, and gives the body, the counts and the closing order of comments to expect. One loop
 * runs the rows with the same author, date and starting ids, and the builders repeat those values
 * in their markup, so the two must change together. Two further tests cover the revision counter
 * with an empty date, and the error for malformed XML.
 */
#include "docx/internal/rewriter.h"

#include <gtest/gtest.h>

#include "docx/support/zip_builder.h"

namespace quorvel::docx {
namespace {

using testing::document_xml;

// Run properties that each piece cut from kRun must repeat, so a split that lost the formatting
// would fail the comparison.
const std::string kProps = "<w:rPr><w:b/></w:rPr>";
// The text is 12 characters long: offsets 0 to 12 take all of it, and "world!" starts at 6. The
// rsid attribute is expected to go, since plain() opens its runs with a bare <w:r>.
const std::string kRun = "<w:r w:rsidR=\"00A1\">" + kProps + "<w:t>Hello world!</w:t></w:r>";

// One rebuilt piece of kRun. A split can leave a space at the edge of a piece, as in "Hello ", and
// xml:space="preserve" is what keeps it.
std::string plain(const std::string& text) { return "<w:r>" + kProps + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string start(int id) { return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; }
// The end of the range is followed by a run of its own holding the reference, and that run carries
// kProps too. Cases built on runs without properties therefore spell this markup out by hand.
std::string close(int id) {
  return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/><w:r>" + kProps + "<w:commentReference w:id=\"" +
         std::to_string(id) + "\"/></w:r>";
}
// Tracked text sits in w:delText when deleted and in w:t when inserted, hence two element names.
// The author is the escaped form of the "Ann 'A'" that the loop passes in.
std::string revision(const char* element, const char* text_element, int id, const std::string& text) {
  return std::string("<") + element + " w:id=\"" + std::to_string(id) + "\" w:author=\"Ann &apos;A&apos;\" w:date=\"D\"><w:r>" +
         kProps + "<" + text_element + " xml:space=\"preserve\">" + text + "</" + text_element + "></w:r></" + element + ">";
}
std::string del(int id, const std::string& text) { return revision("w:del", "w:delText", id, text); }
std::string ins(int id, const std::string& text) { return revision("w:ins", "w:t", id, text); }

// An edit with no replacement. Offsets count within one text node and the end is exclusive:
// comment(4, 9, 5) on "Hello world!" covers "o wor". A comment over several nodes is given as one
// edit per node, with opens and closes set only where it really starts and ends.
NodeEdit comment(std::uint64_t s, std::uint64_t e, std::uint64_t id, bool opens = true, bool closes = true) {
  return {.comment_text = "c" + std::to_string(id), .start = s, .end = e, .comment_id = id, .opens_comment = opens,
          .closes_comment = closes};
}
// Setting the replacement turns the comment into a tracked change. An empty string still counts as
// one, which gives a pure deletion, and start equal to end gives a pure insertion.
NodeEdit change(std::uint64_t s, std::uint64_t e, std::string replacement, std::uint64_t id) {
  NodeEdit edit = comment(s, e, id);
  edit.replacement = std::move(replacement);
  return edit;
}

struct Case {
  const char* name;
  std::string body;
  std::map<std::uint64_t, std::vector<NodeEdit>> edits;
  std::string expected_body;  // empty: the input comes back unchanged
  std::uint64_t without_change = 0;
  // Counted per comment, not per edit: when both halves of comment 3 are dropped, this rises by
  // one.
  std::uint64_t unmarked = 0;
  std::vector<std::uint64_t> closed;  // comment ids in the order written
};

TEST(RewriteDocumentXml, RebuildsOnlyTheRunsWithEdits) {
  const std::string p = "<w:p>";
  // One run that holds the same words twice, as choice and as fallback. Both copies count as text
  // nodes, 0 and 1, so the run after the box is node 2.
  const std::string box =
      "<w:r><mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p>"
      "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent>"
      "</mc:Fallback></mc:AlternateContent></w:r>";
  // In the nested case, change(2, 10, "X", 1) deletes "llo worl" and comment(5, 7, 2) lies within
  // it. The deletion is cut at 5 and 7 into "llo", " w" and "orl" with ids 900000 to 900002, and
  // the insertion follows with 900003. Comment 2 closes first, so the expected order is {2, 1}.
  const Case cases[] = {
      {"comment on a whole run", p + kRun + "</w:p>", {{0, {comment(0, 12, 5)}}},
       p + start(5) + plain("Hello world!") + close(5) + "</w:p>", 1, 0, {5}},
      {"comment on the middle of a run", p + kRun + "</w:p >", {{0, {comment(4, 9, 5)}}},
       p + plain("Hell") + start(5) + plain("o wor") + close(5) + plain("ld!") + "</w:p >", 1, 0, {5}},
      {"deletion", p + kRun + "</w:p>", {{0, {change(0, 6, "", 5)}}},
       p + start(5) + del(900000, "Hello ") + close(5) + plain("world!") + "</w:p>", 0, 0, {5}},
      {"insertion", p + kRun + "</w:p>", {{0, {change(6, 6, "big ", 5)}}},
       p + plain("Hello ") + start(5) + ins(900000, "big ") + close(5) + plain("world!") + "</w:p>", 0, 0, {5}},
      {"replacement of the whole text", p + kRun + "</w:p>", {{0, {change(0, 12, "Bye", 5)}}},
       p + start(5) + del(900000, "Hello world!") + ins(900001, "Bye") + close(5) + "</w:p>", 0, 0, {5}},
      {"one comment closes before the next opens", p + kRun + "</w:p>", {{0, {comment(5, 12, 2), comment(0, 5, 1)}}},
       p + start(1) + plain("Hello") + close(1) + start(2) + plain(" world!") + close(2) + "</w:p>", 2, 0, {1, 2}},
      {"comment inside a replacement cuts the deletion", p + kRun + "</w:p>",
       {{0, {change(2, 10, "X", 1), comment(5, 7, 2)}}},
       p + plain("He") + start(1) + del(900000, "llo") + start(2) + del(900001, " w") + close(2) + del(900002, "orl") +
           ins(900003, "X") + close(1) + plain("d!") + "</w:p>",
       1, 0, {2, 1}},
      {"comment over two runs", p + kRun + "<w:r><w:t>Next</w:t></w:r></w:p>",
       {{0, {comment(6, 12, 3, true, false)}}, {1, {comment(0, 2, 3, false, true)}}},
       p + plain("Hello ") + start(3) + plain("world!") +
           "<w:r><w:t xml:space=\"preserve\">Ne</w:t></w:r><w:commentRangeEnd w:id=\"3\"/><w:r><w:commentReference "
           "w:id=\"3\"/></w:r><w:r><w:t xml:space=\"preserve\">xt</w:t></w:r></w:p>",
       1, 0, {3}},
      {"run with a tab is left alone", "<w:p><w:r><w:t>a</w:t><w:tab/></w:r></w:p>", {{0, {comment(0, 1, 1)}}}, "", 0, 1},
      {"run with two text nodes is left alone", "<w:p><w:r><w:t>a</w:t><w:t>b</w:t></w:r></w:p>",
       {{0, {comment(0, 1, 1)}}, {1, {comment(0, 1, 2)}}}, "", 0, 2},
      {"the other half of a blocked comment is dropped too",
       p + kRun + "<w:r><w:t>Ne</w:t><w:br/><w:t>xt</w:t></w:r></w:p>",
       {{0, {comment(6, 12, 3, true, false), comment(0, 2, 4)}}, {1, {comment(0, 2, 3, false, true)}}},
       p + start(4) + plain("He") + close(4) + plain("llo world!") + "<w:r><w:t>Ne</w:t><w:br/><w:t>xt</w:t></w:r></w:p>",
       1, 1, {4}},
      {"run inside an earlier insertion is left alone",
       "<w:p><w:ins w:id=\"1\"><w:r><w:t>a</w:t></w:r></w:ins><w:moveFrom><w:r><w:t>b</w:t></w:r></w:moveFrom></w:p>",
       {{0, {comment(0, 1, 1)}}, {1, {comment(0, 1, 2)}}}, "", 0, 2},
      {"equation run is never rebuilt", "<w:p><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>",
       {{0, {change(0, 1, "y", 1)}}}, "", 0, 1},
      {"text box inside a run keeps the count in step", "<w:p>" + box + "<w:r><w:t>After</w:t></w:r></w:p>",
       {{0, {comment(0, 3, 1)}}, {2, {comment(0, 5, 2)}}},
       "<w:p>" + box + "<w:commentRangeStart w:id=\"2\"/><w:r><w:t xml:space=\"preserve\">After</w:t></w:r>"
                       "<w:commentRangeEnd w:id=\"2\"/><w:r><w:commentReference w:id=\"2\"/></w:r></w:p>",
       1, 1, {2}},
      {"text node outside any run", "<w:p><w:t>loose</w:t><w:r><w:t>x</w:t></w:r></w:p>",
       {{0, {comment(0, 2, 1)}}, {1, {comment(0, 1, 2)}}},
       "<w:p><w:t>loose</w:t><w:commentRangeStart w:id=\"2\"/><w:r><w:t xml:space=\"preserve\">x</w:t></w:r>"
       "<w:commentRangeEnd w:id=\"2\"/><w:r><w:commentReference w:id=\"2\"/></w:r></w:p>",
       1, 1, {2}},
      {"edit past the run's text or reversed", p + kRun + "</w:p>", {{0, {comment(3, 20, 1), comment(5, 4, 2)}}}, "", 0, 2},
      {"edit on a node the document lacks", p + kRun + "</w:p>", {{7, {comment(0, 1, 1)}}}, "", 0, 1},
      {"quotes are escaped in rebuilt runs only",
       "<w:p><w:r><w:t>it's \"x\"</w:t></w:r><w:r><w:t>&quot;'</w:t></w:r></w:p>", {{0, {comment(0, 4, 1)}}},
       "<w:p><w:commentRangeStart w:id=\"1\"/><w:r><w:t xml:space=\"preserve\">it&apos;s</w:t></w:r>"
       "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r><w:r><w:t xml:space=\"preserve\"> "
       "&quot;x&quot;</w:t></w:r><w:r><w:t>&quot;'</w:t></w:r></w:p>",
       1, 0, {1}},
      {"CDATA text is kept, escaped", "<w:p><w:r><w:t><![CDATA[a<b]]></w:t></w:r></w:p>", {{0, {comment(1, 2, 1)}}},
       "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:commentRangeStart w:id=\"1\"/><w:r><w:t "
       "xml:space=\"preserve\">&lt;</w:t></w:r><w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/>"
       "</w:r><w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>",
       1, 0, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = document_xml(c.body);
    // Fresh counters for each case, so the expected revision ids start again at 900000. The
    // comment ids come from the edits, and 99 is not expected in any output.
    RevisionCounters counters{.next_revision_id = 900000, .next_comment_id = 99};
    auto result = rewrite_document_xml(xml, EditPlan{.node_edits = c.edits}, "Ann 'A'", "D", counters);
    // A fatal check, because the lines below read the result. It also ends the whole test, so the
    // cases after a failed one do not run.
    ASSERT_TRUE(result.ok()) << to_string(result.error());
    EXPECT_EQ(result->xml, c.expected_body.empty() ? xml : document_xml(c.expected_body));
    EXPECT_EQ(result->comments_without_change, c.without_change);
    EXPECT_EQ(result->unmarked, c.unmarked);
    std::vector<std::uint64_t> closed;
    for (const CommentRecord& record : result->comments) {
      // The order matters as well as the ids, since the vectors are compared element by element.
      closed.push_back(record.id);
      EXPECT_EQ(record.comment_text, "c" + std::to_string(record.id));
      // Records hold the author as it was passed in, while the attributes in the XML hold it
      // escaped.
      EXPECT_EQ(record.author, "Ann 'A'");
      EXPECT_EQ(record.date, "D");
    }
    EXPECT_EQ(closed, c.closed);
  }
}

// Replacing "a" uses two ids, 41 for the deletion and 42 for the insertion, which leaves the
// counter at 43. With an empty date the w:date attribute is absent, not empty. The escape
// character in the replacement must not reach the output, as XML 1.0 cannot hold it.
TEST(RewriteDocumentXml, AdvancesRevisionIdsAndLeavesOutAnEmptyDate) {
  const std::string xml = document_xml("<w:p><w:r><w:t>ab</w:t></w:r></w:p>");
  RevisionCounters counters{.next_revision_id = 41};
  auto result = rewrite_document_xml(xml, EditPlan{.node_edits = {{0, {change(0, 1, "A\x1B", 1)}}}}, "q", "", counters);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->xml, document_xml("<w:p><w:commentRangeStart w:id=\"1\"/><w:del w:id=\"41\" w:author=\"q\"><w:r>"
                                      "<w:delText xml:space=\"preserve\">a</w:delText></w:r></w:del><w:ins w:id=\"42\" "
                                      "w:author=\"q\"><w:r><w:t xml:space=\"preserve\">A</w:t></w:r></w:ins>"
                                      "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r>"
                                      "<w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>"));
  EXPECT_EQ(counters.next_revision_id, 43u);
}

// The plan is empty, so the error must come even when there is nothing to edit. Columns count from
// 1: <w:document> takes 12 characters and <w:r> 5, which puts the wrong end tag at column 18.
TEST(RewriteDocumentXml, MalformedXmlIsAnError) {
  RevisionCounters counters;
  auto result = rewrite_document_xml("<w:document><w:r></w:p></w:document>", EditPlan{}, "q", "", counters);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(to_string(result.error()),
            "malformed document.xml: end tag </w:p> does not match <w:r> at line 1, column 18");
}

}  // namespace
}  // namespace quorvel::docx
