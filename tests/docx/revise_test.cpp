/*
 * Runs apply_docx_revisions from package bytes to package bytes and inspects the parts that come
 * out. Findings are placed on the text of the document part, written there as tracked changes and
 * comment marks, and matched by entries in the comments part, which must also be registered in the
 * content types and relationships. The report counts what was really written, so an edit can be
 * planned and still not be counted. The tests also separate the case where nothing is planned,
 * which returns the input bytes, from the one where planned edits are dropped later.
 */
#include "docx/revise.h"

#include <gtest/gtest.h>

#include "docx/internal/package.h"
#include "docx/support/zip_builder.h"
#include "docx/text.h"

namespace quorvel::docx {
namespace {

using core::Applicability;
using core::Finding;
using testing::document_xml;
using testing::minimal_docx;

// A fixed date makes the output repeatable, so whole parts can be compared as strings.
const RevisionOptions kOptions{.author = "quorvel", .date = "2026-01-31T09:05:00Z"};
const std::string kBody = "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>We hereby agree.</w:t></w:r></w:p>";

// Bytes 3 to 10 of "We hereby agree." are "hereby " with its trailing space, so one space remains
// between the words. An empty replacement makes this a pure deletion.
Finding deletion_of_hereby() {
  return {.rule_id = "core/hereby",
          .span = {3, 10},
          .message = "Drop \"hereby\".",
          .fix = core::Fix{.edits = {{.range = {3, 10}, .replacement = ""}}}};
}

std::string part(const std::string& docx, const std::string& name) {
  auto package = open_package(docx);
  // ASSERT cannot be used here because it needs a function that returns void.
  EXPECT_TRUE(package.ok());
  for (const DocxPart& p : package->parts) {
    if (p.name == name) return p.bytes;
  }
  return "(absent)";
}

TEST(ApplyDocxRevisions, DeletionWritesTheChangeTheCommentAndItsRegistration) {
  auto report = apply_docx_revisions(minimal_docx(kBody), {deletion_of_hereby()}, kOptions);
  ASSERT_TRUE(report.ok()) << to_string(report.error());
  EXPECT_EQ(report->tracked_changes, 1u);
  EXPECT_EQ(report->unfixed_comments, 0u);
  EXPECT_EQ(report->ai_rewrites, 0u);
  EXPECT_EQ(report->unmarked, 0u);
  // The single run is split, and each piece repeats these properties, as does the new run holding
  // the comment reference. Without them the surrounding text would lose its italics.
  const std::string i = "<w:rPr><w:i/></w:rPr>";
  // The comment range encloses the tracked deletion, and the reference run follows the range end.
  // Revision ids start at 900000 and comment ids at 1, so the two series are easy to tell apart.
  EXPECT_EQ(part(report->docx, "word/document.xml"),
            document_xml("<w:p><w:r>" + i + "<w:t xml:space=\"preserve\">We </w:t></w:r><w:commentRangeStart w:id=\"1\"/>"
                         "<w:del w:id=\"900000\" w:author=\"quorvel\" w:date=\"2026-01-31T09:05:00Z\"><w:r>" + i +
                         "<w:delText xml:space=\"preserve\">hereby </w:delText></w:r></w:del><w:commentRangeEnd w:id=\"1\"/>"
                         "<w:r>" + i + "<w:commentReference w:id=\"1\"/></w:r><w:r>" + i +
                         "<w:t xml:space=\"preserve\">agree.</w:t></w:r></w:p>"));
  // The source had no comments part, so a complete one is created. Its id has to equal the one in
  // the document marks, and the quotes in the message are escaped.
  EXPECT_EQ(part(report->docx, "word/comments.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:comment w:id=\"1\" "
            "w:author=\"quorvel\" w:initials=\"Q\" w:date=\"2026-01-31T09:05:00Z\"><w:p><w:r><w:t "
            "xml:space=\"preserve\">Drop &quot;hereby&quot;.</w:t></w:r></w:p></w:comment></w:comments>");
  const std::string types = part(report->docx, "[Content_Types].xml");
  // Only the end is compared, which pins the new entry as the last child without fixing what the
  // source package already listed.
  EXPECT_TRUE(types.ends_with("<Override PartName=\"/word/comments.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/></Types>"))
      << types;
  const std::string rels = part(report->docx, "word/_rels/document.xml.rels");
  EXPECT_TRUE(rels.ends_with("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/comments\" Target=\"comments.xml\"/></Relationships>"))
      << rels;
  // Reading the result back skips deleted text, so it shows the document as if the change had been
  // accepted.
  auto text = read_docx_text(report->docx);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "We agree.\n\n");
}

TEST(ApplyDocxRevisions, ExistingCommentsContinueAfterTheLargestId) {
  // The largest id present is "+7", which is read as 7 despite its sign, so new comments begin at
  // 8. The order in the part does not matter: the 3 comes last.
  const std::string comments =
      "<?xml version=\"1.0\"?>\n<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:comment w:id=\"+7\" w:author=\"a\"><w:p/></w:comment><w:comment w:id=\"3\" w:author=\"b\"><w:p/></w:comment>"
      "</w:comments>";
  const std::string docx = minimal_docx(kBody, {{.name = "word/comments.xml", .data = comments}});
  Finding unfixed{.span = {10, 16}, .message = "Vague."};
  // The unfixed finding is passed first but gets id 9, because replacements are numbered before
  // plain comments.
  auto report = apply_docx_revisions(docx, {unfixed, deletion_of_hereby()}, kOptions);
  ASSERT_TRUE(report.ok()) << to_string(report.error());
  const std::string merged = part(report->docx, "word/comments.xml");
  const std::size_t end = comments.rfind("</w:comments>");
  // Everything before the closing tag must survive byte for byte, since new comments are inserted
  // there and the part is not written afresh.
  EXPECT_EQ(merged.substr(0, end), comments.substr(0, end));
  EXPECT_NE(merged.find("<w:comment w:id=\"8\" w:author=\"quorvel\" w:initials=\"Q\" w:date=\"2026-01-31T09:05:00Z\">"
                        "<w:p><w:r><w:t xml:space=\"preserve\">Drop &quot;hereby&quot;.</w:t></w:r></w:p></w:comment>"
                        "<w:comment w:id=\"9\""),
            std::string::npos)
      << merged;
  EXPECT_EQ(report->tracked_changes, 1u);
  EXPECT_EQ(report->unfixed_comments, 1u);
}

// The text is 16 bytes plus two newlines. A span of 16 to 18 touches no text node and is counted
// as unmarked; an edit reaching to 500 is skipped and not counted at all.
TEST(ApplyDocxRevisions, NothingPlacedReturnsTheInputBytes) {
  const std::string docx = minimal_docx(kBody);
  const struct {
    const char* name;
    std::vector<Finding> findings;
    std::uint32_t unmarked;
  } cases[] = {
      {"no findings", {}, 0},
      {"finding in the blank line after the paragraph", {Finding{.span = {16, 18}, .message = "m"}}, 1},
      {"fix edit past the text", {Finding{.message = "m", .fix = core::Fix{.edits = {{.range = {5, 500}}}}}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = apply_docx_revisions(docx, c.findings, kOptions);
    ASSERT_TRUE(report.ok());
    // Comparing the whole report also checks that the fields not named here keep their defaults.
    EXPECT_EQ(*report, (RevisionReport{.docx = docx, .unmarked = c.unmarked}));
  }
}

// The finding fits its text node and is planned, but the run also holds a tab, and the rewriter
// leaves such a run alone. Because the plan was not empty, the package is packed again: its bytes
// differ while its parts stay equal.
TEST(ApplyDocxRevisions, EditsTheRewriterDropsStillRewriteThePackage) {
  const std::string body = "<w:p><w:r><w:t>Tab</w:t><w:tab/></w:r></w:p>";
  const std::string docx = minimal_docx(body);
  auto report = apply_docx_revisions(docx, {Finding{.span = {0, 3}, .message = "m"}}, kOptions);
  ASSERT_TRUE(report.ok());
  EXPECT_NE(report->docx, docx);
  EXPECT_EQ(report->tracked_changes + report->unfixed_comments, 0u);
  // A planned edit that is dropped moves into this count, so the loss still shows in the report.
  EXPECT_EQ(report->unmarked, 1u);
  auto before = open_package(docx);
  auto after = open_package(report->docx);
  ASSERT_TRUE(before.ok() && after.ok());
  // Equal parts also prove that no comments part and no registration were added for a comment that
  // was never written.
  EXPECT_EQ(after->parts, before->parts);
}

TEST(ApplyDocxRevisions, CountsRewritesAndCapsThemAtTrackedChanges) {
  const std::string body = "<w:p><w:r><w:t>Alpha beta</w:t></w:r><w:r><w:t>x</w:t><w:tab/></w:r></w:p>";
  const auto rewrite = [](std::uint64_t start, std::uint64_t end, std::string text) {
    return Finding{.span = {start, end},
                   .message = "AI",
                   .fix = core::Fix{.edits = {{.range = {start, end}, .replacement = std::move(text)}},
                                    .applicability = Applicability::MaybeIncorrect}};
  };
  // The second rewrite lies in a run with a tab: planned, then dropped.
  auto report = apply_docx_revisions(minimal_docx(body), {rewrite(0, 5, "Gamma\x01"), rewrite(10, 11, "y")}, kOptions);
  ASSERT_TRUE(report.ok());
  // Two uncertain rewrites are planned and one is written. ai_rewrites is held to the number of
  // tracked changes, so it reports 1 and not 2.
  EXPECT_EQ(report->tracked_changes, 1u);
  EXPECT_EQ(report->ai_rewrites, 1u);
  EXPECT_EQ(report->unmarked, 1u);
  // The control character U+0001 is not allowed in XML, and it is gone from the inserted text.
  EXPECT_NE(part(report->docx, "word/document.xml").find(">Gamma</w:t>"), std::string::npos);

  // With uncertain fixes switched off, the same finding is written as a comment and counted as
  // unfixed. Comment marks in the document part carry only an id, so no date may appear there.
  auto off = apply_docx_revisions(minimal_docx(body), {rewrite(0, 5, "Gamma")},
                                  RevisionOptions{.include_maybe_incorrect = false});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->tracked_changes, 0u);
  EXPECT_EQ(off->unfixed_comments, 1u);
  EXPECT_EQ(part(off->docx, "word/document.xml").find("w:date"), std::string::npos);
}

TEST(ApplyDocxRevisions, ErrorsPassThrough) {
  // The finding must be one that gets placed: the content types are needed only once a comment has
  // to be registered, and without a placed edit that case would not fail.
  const Finding finding = deletion_of_hereby();
  const struct {
    const char* name;
    std::string docx;
    const char* error;
  } cases[] = {
      {"not a zip", "PK but not really", "not a valid .docx (zip) file: Not a zip archive"},
      {"no document", testing::build_zip({{.name = "x.xml", .data = "<x/>"}}),
       "not a Word document: missing word/document.xml"},
      {"comments part not UTF-8", minimal_docx(kBody, {{.name = "word/comments.xml", .data = "\xC0"}}),
       "malformed document.xml: word/comments.xml is not valid UTF-8"},
      {"no content types once a comment is written",
       testing::build_zip({{.name = "word/document.xml", .data = document_xml(kBody)},
                           {.name = "word/_rels/document.xml.rels", .data = "<Relationships/>"}}),
       "not a Word document: missing [Content_Types].xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = apply_docx_revisions(c.docx, {finding}, kOptions);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(to_string(report.error()), c.error);
  }
}

}  // namespace
}  // namespace quorvel::docx
