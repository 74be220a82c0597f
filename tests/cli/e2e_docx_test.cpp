// The lint command on Word documents end to end: the report, `--fix` writing
// tracked changes and comments into the file, `--fix --diff`, and the failures
// that leave the file untouched. The documents are made by python-docx.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A paragraph's text as the lint command reads it back from a Word document.
const std::string kParagraph = "Pursuant to the agreement, the fee is due.";

// Adds the making of Word and ZIP files to the shared end-to-end fixture. The helpers run Python
// inside work() and return paths there, so tests can pass plain file names to both Python and the
// program.
class DocxEndToEnd : public EndToEnd {
 protected:
  // Makes one shell word from any text. A single quote can't stand inside single quotes, so it
  // closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
  static std::string quote(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // Runs Debian's python3 in isolated mode in work(), with a bare environment.
  void python(const std::vector<std::string>& args) {
    // Changing directory first makes relative file names in the arguments resolve in work().
    std::string command = "cd " + quote(work().string()) + " && env -i HOME=" + quote(root_.string()) +
                          " PATH=/usr/bin:/bin /usr/bin/python3 -I";
    for (const std::string& arg : args) command += " " + quote(arg);
    // A failed ASSERT returns from this method only. The helpers calling it still go on and return
    // their path, with the test marked as failed.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  fs::path make_docx(const std::string& name, const std::string& paragraph) {
    python({std::string(QUORVEL_TEST_DATA) + "/../../docx/data/make_memo.py", name, paragraph});
    return work() / name;
  }

  // A ZIP archive holding one entry.
  fs::path make_zip(const std::string& name, const std::string& entry, const std::string& content) {
    python({"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr(sys.argv[2], sys.argv[3])", name,
            entry, content});
    return work() / name;
  }

  // A copy of a package without one of its entries.
  fs::path copy_without(const std::string& from, const std::string& to, const std::string& entry) {
    // Entries are copied in their old order with their own metadata, so the missing entry is the
    // one difference that matters to the reader. The source file must already exist in work().
    python({"-c",
            "import sys, zipfile\n"
            "a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2], 'w')\n"
            "for i in a.infolist():\n"
            "    if i.filename != sys.argv[3]: b.writestr(i, a.read(i))\n",
            from, to, entry});
    return work() / to;
  }
};

// Expects the report on a Word document to equal the one on the same words in a text file, apart
// from the file name.
TEST_F(DocxEndToEnd, ReportsMatchThoseOfTheSameTextInAPlainFile) {
  make_docx("memo.docx", kParagraph);
  // The paragraph read from the document is followed by a blank line, so the text file needs both
  // line breaks to hold the same text.
  write("memo.txt", kParagraph + "\n\n");
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--format", "json"}}) {
    std::vector<std::string> docx_args{"memo.docx"};
    std::vector<std::string> text_args{"memo.txt"};
    docx_args.insert(docx_args.end(), format.begin(), format.end());
    text_args.insert(text_args.end(), format.begin(), format.end());
    const RunResult docx = run(docx_args);
    const RunResult text = run(text_args);
    EXPECT_EQ(docx.exit_code, 0) << docx.err;
    EXPECT_EQ(docx.err, "");
    std::string expected = text.out;
    // Each search resumes where the last replacement was made. It still moves on, because
    // "memo.docx" does not contain "memo.txt".
    for (std::size_t at = expected.find("memo.txt"); at != std::string::npos; at = expected.find("memo.txt", at)) {
      expected.replace(at, 8, "memo.docx");
    }
    EXPECT_EQ(docx.out, expected);
    if (!format.empty()) {
      EXPECT_EQ(diagnostic_count(docx.out), 1u);
    }
  }
}

// The fix turns "Pursuant to" into "Under" as one tracked change. The summary is expected on
// standard error even with --quiet.
TEST_F(DocxEndToEnd, FixWritesTrackedChangesKeepingTheMode) {
  const fs::path memo = make_docx("memo.docx", kParagraph);
  // Read and write for the owner plus read for the group is a mode the test can recognise
  // afterwards; a replacement file created with default permissions could differ from it.
  fs::permissions(memo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string before = read_file(memo);
  const RunResult fixed = run({"memo.docx", "--fix", "--quiet"});
  EXPECT_EQ(fixed.exit_code, 0);
  EXPECT_EQ(fixed.err,
            "Applied 1 tracked change to memo.docx\n"
            "  \u2192 review in Word: Review \u25b8 Tracked Changes / Comments\n");
  EXPECT_NE(read_file(memo), before);
  // The mask keeps the read, write and execute bits and drops special ones such as set-user-id.
  EXPECT_EQ(fs::status(memo).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Read back, the document holds the inserted text and not the deleted one.
  const RunResult relinted = run({"memo.docx", "--format", "json"});
  EXPECT_EQ(relinted.exit_code, 0) << relinted.err;
  // The same paragraph gives one diagnostic before the fix, so zero shows that the replacement
  // text is what the linter reads.
  EXPECT_EQ(diagnostic_count(relinted.out), 0u);
  // And python-docx, reading runs outside tracked changes only, still sees the rest.
  python({"-c",
          "import sys, docx\n"
          "assert docx.Document(sys.argv[1]).paragraphs[0].text == ' the agreement, the fee is due.'\n",
          "memo.docx"});
}

// Standard output holds the report first and the diff last, while the summary goes to standard
// error. The summary also shows that --diff does not stop the changes from being applied.
TEST_F(DocxEndToEnd, FixWithDiffShowsThePlainTextEdits) {
  make_docx("memo.docx", kParagraph);
  const RunResult diff = run({"memo.docx", "--fix", "--diff", "--format", "full"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_THAT(diff.out, StartsWith("1:1 "));
  // The paragraph's blank line follows as context.
  EXPECT_THAT(diff.out, EndsWith("\n- Pursuant to the agreement, the fee is due.\n"
                                 "+ Under the agreement, the fee is due.\n  \n"));
  EXPECT_THAT(diff.err, StartsWith("Applied 1 tracked change to memo.docx\n"));
}

// Goes through the stages at which a document can be refused: as an archive, as a Word package, as
// XML and, last, when fixes are written. The reported column counts from 1: "<w:document><w:p>"
// has 17 characters, so the wrong end tag starts at column 18.
TEST_F(DocxEndToEnd, FailuresExitWithTwoAndLeaveTheFileAlone) {
  const fs::path memo = make_docx("memo.docx", kParagraph);
  write("empty.docx", "");
  write("text.docx", "plain text, not a package");
  make_zip("nodoc.docx", "word/other.xml", "<x/>");
  make_zip("broken.docx", "word/document.xml", "<w:document><w:p></w:r></w:document>");
  make_zip("entity.docx", "word/document.xml", "<w:document><w:t>&nbsp;</w:t></w:document>");
  // This copy still has its document.xml, so it can be read and linted. It fails only when the
  // fixes are applied, which is why its row needs --fix.
  copy_without("memo.docx", "notypes.docx", "[Content_Types].xml");
  const struct {
    const char* file;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {"empty.docx", {}, "quorvel: failed to read empty.docx: not a valid .docx (zip) file: the file is empty\n"},
      {"text.docx", {"--fix"}, "quorvel: failed to read text.docx: not a valid .docx (zip) file: Not a zip archive\n"},
      {"nodoc.docx", {"--fix"}, "quorvel: failed to read nodoc.docx: not a Word document: missing word/document.xml\n"},
      {"broken.docx", {"--fix"},
       "quorvel: failed to read broken.docx: malformed document.xml: end tag </w:r> does not match <w:p> at line 1, "
       "column 18\n"},
      {"entity.docx", {}, "quorvel: failed to read entity.docx: malformed document.xml: undefined entity &nbsp; at line 1, "
                          "column 18\n"},
      {"notypes.docx", {"--fix", "--quiet"},
       "quorvel: failed to apply fixes to notypes.docx: not a Word document: missing [Content_Types].xml\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The bytes are taken before the run and compared after it, so even a partial write would be
    // noticed.
    const std::string before = read_file(work() / c.file);
    std::vector<std::string> args{c.file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(work() / c.file), before);
  }
  // ZIP archives store entry names uncompressed, so the name can be found in the raw bytes of the
  // document that was copied from.
  EXPECT_THAT(read_file(memo), HasSubstr("word/document.xml"));
}

}  // namespace
}  // namespace quorvel::cli::e2e
