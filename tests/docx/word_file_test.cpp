// Word files made by python-docx, read and revised here, and the revised files
// checked by tools no one here wrote: xmllint on every XML part and python-docx
// opening the package and finding the comments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docx/internal/document_text.h"
#include "docx/internal/package.h"
#include "docx/revise.h"
#include "docx/support/tools.h"
#include "docx/text.h"

namespace quorvel::docx {
namespace {

using core::Applicability;
using core::Finding;
using testing::read_file;
using testing::run_tool;

// Paragraphs end in a blank line, a tab reads as \t and a line break as \n. Offsets into this text
// count UTF-8 bytes, so an accented letter takes two and the long dash three.
constexpr const char* kMemoText =
    "The parties hereby agree to the terms & conditions.\n\n"
    "Tab\tthen\na break. Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 fine.\n\n"
    "Plain start. Inserted earlier.\n\n"
    "Before the box. Boxed words\n\nBoxed words\n\n\n\n"
    "Cell one\n\nCell two\n\nCell three\n\nCell four\n\n"
    "The last paragraph is here.\n\n";

// Each test gets a newly made memo in its own scratch folder. Findings are located by searching
// kMemoText, so their spans fit the file only while the text extracted from it equals that
// constant, which the first test checks.
class WordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_memo(dir_.path() / "memo.docx");
    bytes_ = read_file(dir_.path() / "memo.docx");
  }

  // The first occurrence of `needle` in the memo's text, as a span.
  core::Span find(const std::string& needle) const {
    const std::size_t at = std::string_view(kMemoText).find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return {at, at + needle.size()};
  }

  // The finding and its single edit share one span, so the text that is reported is also the text
  // replaced.
  Finding fix(const std::string& needle, std::string replacement,
              Applicability applicability = Applicability::MachineApplicable) const {
    const core::Span span = find(needle);
    return {.span = span,
            .message = "Change \u201c" + needle + "\u201d.",
            .fix = core::Fix{.edits = {{.range = span, .replacement = std::move(replacement)}},
                             .applicability = applicability}};
  }

  // A finding without a fix. The message holds &, < and > on purpose: it must be escaped in the
  // comments part and come back unchanged when python-docx reads it.
  Finding comment(const std::string& needle) const {
    return {.span = find(needle), .message = "About \u201c" + needle + "\u201d & <this>."};
  }

  testing::ScratchDir dir_;
  std::string bytes_;
};

TEST_F(WordFile, TextAndNodeSpansOfTheMemo) {
  auto text = read_docx_text(bytes_);
  ASSERT_TRUE(text.ok()) << to_string(text.error());
  EXPECT_EQ(*text, kMemoText);
  auto package = open_package(bytes_);
  ASSERT_TRUE(package.ok());
  auto xml = part_text(*package, "word/document.xml");
  // Two layers: the call can fail, or succeed without finding the part. Both are ruled out before
  // the double dereference below.
  ASSERT_TRUE(xml.ok() && xml->has_value());
  auto document = extract_document_text(**xml);
  ASSERT_TRUE(document.ok());
  std::vector<std::string> nodes;
  for (const TextNodeSpan& node : document->nodes) {
    nodes.push_back(document->text.substr(node.start, node.end - node.start));
  }
  EXPECT_EQ(nodes, (std::vector<std::string>{"The parties ", "hereby agree", " to the terms & conditions.", "Tab",
                                             "then", "a break.", " Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 fine.",
                                             "Plain start. ", "Inserted earlier.", "Before the box. ", "Boxed words",
                                             "Boxed words", "Cell one", "Cell two", "Cell three", "Cell four",
                                             "The last paragraph is here."}));
  // The first paragraph takes bytes 0 to 51 and its blank line ends at 53. "Tab", the tab, "then",
  // the break and "a break." lead up to 70, and the 32 bytes of this node end at 102.
  EXPECT_EQ(document->nodes[6], (TextNodeSpan{6, 70, 102}));
}

// Nine findings go in, and each ends up as a tracked change, a comment alone or unmarked: 4 + 2 +
// 3. The ones that cannot be placed are "then", "Inserted" and "Boxed".
TEST_F(WordFile, RevisedMemoPassesXmllintAndPythonDocx) {
  const std::vector<Finding> findings{
      fix("hereby ", ""),
      comment("Caf\u00e9"),
      fix("fine", "good\x01\x1B", Applicability::MaybeIncorrect),
      fix("then", "and"),           // a run with a tab and a break
      comment("Inserted"),          // inside an earlier insertion
      comment("Boxed"),             // inside a text box
      comment("parties hereby"),    // over two runs
      fix("Cell two", "Cell 2"),
      fix("last", "final"),
  };
  auto report = apply_docx_revisions(bytes_, findings,
                                     RevisionOptions{.author = "Jane Q. O'Doe", .date = "2026-01-31T09:05:00Z"});
  ASSERT_TRUE(report.ok()) << to_string(report.error());
  EXPECT_EQ(report->tracked_changes, 4u);
  // The one MaybeIncorrect fix, which is also among the four tracked changes above.
  EXPECT_EQ(report->ai_rewrites, 1u);
  EXPECT_EQ(report->unfixed_comments, 2u);
  EXPECT_EQ(report->unmarked, 3u);
  const auto revised = dir_.path() / "revised.docx";
  testing::write_file(revised, report->docx);

  // The text with every change accepted.
  auto text = read_docx_text(report->docx);
  ASSERT_TRUE(text.ok());
  EXPECT_THAT(*text, ::testing::StartsWith("The parties agree to the terms"));
  EXPECT_THAT(*text, ::testing::HasSubstr("\u2014 good.\n\n"));
  EXPECT_THAT(*text, ::testing::HasSubstr("Cell 2\n\n"));
  EXPECT_THAT(*text, ::testing::HasSubstr("The final paragraph"));

  auto package = open_package(report->docx);
  ASSERT_TRUE(package.ok());
  for (const DocxPart& part : package->parts) {
    // Parts with other extensions need not be XML, so xmllint is not run on them.
    if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
    SCOPED_TRACE(part.name);
    const auto file = dir_.path() / "part.xml";
    testing::write_file(file, part.bytes);
    // Without a schema this checks only that the part is well-formed. The --nonet option keeps
    // xmllint from fetching anything over the network.
    const auto lint = run_tool({"xmllint", "--noout", "--nonet", file.string()}, dir_.path());
    EXPECT_EQ(lint.exit_code, 0) << lint.output;
  }

  // Reads the revised package with python-docx, independently of the code under test, and prints
  // its comments and paragraphs.
  const auto seen = run_tool({testing::kPython, "-I", std::string(QUORVEL_TEST_DATA) + "/inspect_docx.py",
                              revised.string()},
                             dir_.path());
  ASSERT_EQ(seen.exit_code, 0) << seen.output;
  // New ids start at 8, after the existing +7, and a gap is allowed: 9 does not appear. The new
  // comments stand in the order in which their spans end, so "parties hereby", ending at byte 18,
  // comes before "hereby ", ending at 19. The last paragraph shows two spaces in a row because
  // both the deleted "last" and the inserted "final" are passed over.
  EXPECT_EQ(seen.output,
            "comment 2 Earlier Reviewer ER: Check this.\n"
            "comment +7 Earlier Reviewer ER: And this.\n"
            "comment 13 Jane Q. O'Doe JQO: About \u201cparties hereby\u201d & <this>.\n"
            "comment 8 Jane Q. O'Doe JQO: Change \u201chereby \u201d.\n"
            "comment 14 Jane Q. O'Doe JQO: About \u201cCaf\u00e9\u201d & <this>.\n"
            "comment 10 Jane Q. O'Doe JQO: Change \u201cfine\u201d.\n"
            "comment 11 Jane Q. O'Doe JQO: Change \u201cCell two\u201d.\n"
            "comment 12 Jane Q. O'Doe JQO: Change \u201clast\u201d.\n"
            // python-docx reads the runs standing directly in a paragraph: neither
            // deleted nor inserted text, nor table cells.
            "paragraph: The parties agree to the terms & conditions.\n"
            "paragraph: Tab\tthen\na break. Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 .\n"
            "paragraph: Plain start. \n"
            "paragraph: Before the box. \n"
            "paragraph: The  paragraph is here.\n");
}

// The blank line between paragraphs belongs to no text node, so the comment has nowhere to go. The
// input bytes must then come back as they were, not unpacked and packed again.
TEST_F(WordFile, NoPlaceableFindingLeavesTheFileByteForByte) {
  auto report = apply_docx_revisions(bytes_, {comment("\n\n")}, default_revision_options());
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->docx, bytes_);
  EXPECT_EQ(report->unmarked, 1u);
}

// Compares the main part before and after a single change, from both ends towards the rebuilt run,
// and then the remaining parts one by one.
TEST_F(WordFile, OneEditChangesNothingOutsideTheRebuiltRun) {
  auto report = apply_docx_revisions(bytes_, {fix("last", "final")}, default_revision_options());
  ASSERT_TRUE(report.ok());
  auto before = open_package(bytes_);
  auto after = open_package(report->docx);
  ASSERT_TRUE(before.ok() && after.ok());
  // Copied into a string of its own, because the result of part_text is a temporary that is gone
  // after this statement.
  const std::string old_xml = **part_text(*before, "word/document.xml");
  const std::string new_xml = **part_text(*after, "word/document.xml");
  const std::string run = "<w:r><w:t>The last paragraph is here.</w:t></w:r>";
  const std::size_t at = old_xml.find(run);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(new_xml.substr(0, at), old_xml.substr(0, at));
  // The rebuilt run is longer than the old one, so the text after it is measured from the end of
  // each document and not from the start.
  const std::size_t tail = old_xml.size() - at - run.size();
  EXPECT_EQ(new_xml.substr(new_xml.size() - tail), old_xml.substr(at + run.size()));
  // The comments part was there already and is registered: only it and the main part change.
  ASSERT_EQ(after->parts.size(), before->parts.size());
  // Parts are matched by index, so their order in the package must stay the same too.
  for (std::size_t i = 0; i < before->parts.size(); ++i) {
    if (before->parts[i].name == "word/document.xml" || before->parts[i].name == "word/comments.xml") continue;
    EXPECT_EQ(after->parts[i], before->parts[i]);
  }
}

}  // namespace
}  // namespace quorvel::docx
