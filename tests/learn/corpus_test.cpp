/*
 * Checks how a path turns into corpus files, and how their text turns into passages and labelled
 * samples. The LoadCorpus cases build a small tree in a temporary folder with write(), load it,
 * and compare names, kinds, bytes or error messages with exact values. The tests after them run on
 * strings in memory and touch no files.
 */
#include "learn/corpus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class LoadCorpus : public TempFolder {
 protected:
  // A failed load is recorded without ending the test, and an empty list comes back, so the error
  // result is never dereferenced.
  std::vector<std::string> names(const fs::path& path) {
    auto corpus = load_corpus(path);
    EXPECT_TRUE(corpus.ok()) << (corpus ? "" : corpus.error().message);
    std::vector<std::string> out;
    if (corpus) {
      for (const CorpusFile& file : *corpus) out.push_back(file.name);
    }
    return out;
  }
};

// z.TXT is accepted, so extensions match without regard to case. blank.md has the right type but
// holds white space alone and is left out, and files below a hidden folder are skipped like hidden
// files.
TEST_F(LoadCorpus, WalksInComponentOrderSkippingHiddenAndOtherTypes) {
  write("docs/a-b.md", "hyphen\n");
  write("docs/a/b.md", "inside a\n");
  write("docs/z.TXT", "capitals\n");
  write("docs/notes.text", "text\n");
  write("docs/long.markdown", "markdown\n");
  write("docs/report.pdf", "not a corpus file\n");
  write("docs/README", "no extension\n");
  write("docs/.hidden.md", "hidden file\n");
  write("docs/.quorvel/rules/old.md", "generated earlier\n");
  write("docs/blank.md", " \n\t\n");
  // The folder a sorts before a-b although "/" sorts after "-".
  EXPECT_EQ(names(root() / "docs"),
            (std::vector<std::string>{"a/b.md", "a-b.md", "long.markdown", "notes.text", "z.TXT"}));
}

TEST_F(LoadCorpus, ReadsFileKindsAndKeepsTextUntrimmed) {
  write("w/memo.md", "# Title\n\nBody.\n");
  // The byte-order mark and the trailing spaces must both survive, because text is compared byte
  // for byte.
  write("w/plain.txt", "\xEF\xBB\xBFwith a byte-order mark  \n");
  auto corpus = load_corpus(root() / "w");
  ASSERT_TRUE(corpus.ok());
  ASSERT_EQ(corpus->size(), 2U);
  EXPECT_EQ((*corpus)[0].kind, "markdown");
  EXPECT_EQ((*corpus)[0].text, "# Title\n\nBody.\n");
  EXPECT_EQ((*corpus)[1].kind, "plain-text");
  EXPECT_EQ((*corpus)[1].text, "\xEF\xBB\xBFwith a byte-order mark  \n");
  EXPECT_GT((*corpus)[1].modified.time_since_epoch().count(), 0);
}

// Hidden names are skipped during a walk, not when they are the path itself. A file given directly
// keeps the whole path as its name, while a folder's files are named relative to that folder.
TEST_F(LoadCorpus, NamesAFileByThePathAsGivenAndAHiddenPathIsRead) {
  const fs::path file = write("Memo.MD", "text\n");
  EXPECT_EQ(names(file), std::vector<std::string>{file.string()});
  write(".drafts/x.md", "hidden folder named as PATH\n");
  EXPECT_EQ(names(root() / ".drafts"), std::vector<std::string>{"x.md"});
}

TEST_F(LoadCorpus, FailsWithTheMessageForEachBadPath) {
  write("only-pdf/a.pdf", "x");
  write("only-blank/a.md", "\n\n");
  write("blank.txt", "   ");
  write("paper.pdf", "x");
  // std::filesystem treats a name that is just a leading dot and letters as having no extension,
  // so this file is an unsupported type.
  write(".md", "no extension");
  // In UTF-8 the byte E9 opens a three-byte sequence, and the line feed after it cannot continue
  // one.
  write("bad/latin1.md", "caf\xE9\n");
  write("memo.docx", "not a zip");
  const std::string r = root().string();
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {r + "/missing", "failed to read " + r + "/missing: no such file or directory"},
      {r + "/only-pdf", "no corpus files found under " + r + "/only-pdf (looked for .docx, .md, .txt)"},
      {r + "/only-blank", "no corpus files found under " + r + "/only-blank (looked for .docx, .md, .txt)"},
      {r + "/blank.txt", "no corpus files found under " + r + "/blank.txt (looked for .docx, .md, .txt)"},
      {r + "/paper.pdf", r + "/paper.pdf: unsupported corpus file type (use .docx, .md, or .txt)"},
      {r + "/.md", r + "/.md: unsupported corpus file type (use .docx, .md, or .txt)"},
      {r + "/bad", "failed to read " + r + "/bad/latin1.md: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto corpus = load_corpus(c.path);
    ASSERT_FALSE(corpus.ok());
    EXPECT_EQ(corpus.error().message, c.message);
  }
  auto docx = load_corpus(r + "/memo.docx");
  ASSERT_FALSE(docx.ok());
  EXPECT_TRUE(docx.error().message.starts_with("failed to read " + r + "/memo.docx: ")) << docx.error().message;
}

TEST_F(LoadCorpus, FollowsFolderLinksButEntersEachFolderOnce) {
  write("w/sub/a.md", "a\n");
  // This link leads from w/sub back to its parent, so a walk that did not remember visited folders
  // would keep descending.
  fs::create_directory_symlink(root() / "w", root() / "w/sub/loop");
  fs::create_directory_symlink(root() / "w/sub", root() / "w/again");
  // "again" and "sub" are one folder; whichever the walk meets first is read.
  const std::vector<std::string> found = names(root() / "w");
  ASSERT_EQ(found.size(), 1U);
  EXPECT_TRUE(found[0] == "sub/a.md" || found[0] == "again/a.md") << found[0];
}

TEST_F(LoadCorpus, RefusesAFifoInsteadOfBlockingOnIt) {
  write("w/a.md", "a\n");
  const fs::path fifo = root() / "w/pipe.md";
  // Opening a FIFO for reading normally waits for a writer, and none exists here. The .md name
  // gets it past the type filter, so its file type has to be checked before the open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto corpus = load_corpus(root() / "w");
  ASSERT_FALSE(corpus.ok());
  EXPECT_EQ(corpus.error().message, "failed to read " + fifo.string() + ": not a regular file");
}

// The limit counts the two separator bytes: "A\n\nB" is 1+2+1 = 4, so 3 splits it and 4 does not.
// Pieces are trimmed before they are measured: the Unicode case shrinks to 2+2+1 = 5 bytes and
// fits in 6. A CRLF blank line has no two adjacent line feeds, so that text stays one piece.
TEST(SplitPassages, PacksParagraphsUpToTheByteLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::vector<std::string> passages;
  };
  const std::vector<Case> cases = {
      {"limit below both", "A\n\nB", 3, {"A", "B"}},
      {"limit holds both", "A\n\nB", 4, {"A\n\nB"}},
      {"four line feeds", "A\n\n\n\nB", 4, {"A\n\nB"}},
      {"crlf is no separator", "  A\r\n\r\nB \n", 1, {"A\r\n\r\nB"}},
      {"white space only", " \n\n \t ", 10, {}},
      {"long piece stays whole", "short\n\nmuch longer piece\n\nx", 6, {"short", "much longer piece", "x"}},
      {"bytes not characters", "é\n\né", 5, {"é", "é"}},
      {"trimmed of unicode space", "\u3000é\u00a0\n\nb", 6, {"é\n\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_passages(c.text, c.max_bytes), c.passages);
  }
}

// The limit applies to the text before the ellipsis, which comes on top of it. "ééé" is six bytes
// but three characters, so a limit of 3 leaves it alone.
TEST(TruncatePassage, CountsCharacters) {
  const std::string ascii900(900, 'a');
  EXPECT_EQ(truncate_passage(ascii900, 900), ascii900);
  EXPECT_EQ(truncate_passage(ascii900 + "b", 900), ascii900 + "…");
  EXPECT_EQ(truncate_passage("ééé", 2), "éé…");
  EXPECT_EQ(truncate_passage("ééé", 3), "ééé");
  EXPECT_EQ(truncate_passage("", 0), "");
}

TEST(CorpusSamples, LabelsPassagesByFileAndPosition) {
  // Joined, the two copies would take 1500+2+1500 = 3002 bytes, which is over the sample limit, so
  // they become #0 and #1. The short paragraphs of b.txt share one passage, and numbering starts
  // again at 0 for that file.
  const std::string big(1500, 'x');
  const std::vector<CorpusFile> corpus = {testing::corpus_file("a.md", big + "\n\n" + big, "markdown"),
                                          testing::corpus_file("b.txt", "one\n\ntwo")};
  const std::vector<LabelledSample> samples = corpus_samples(corpus);
  ASSERT_EQ(samples.size(), 3U);
  EXPECT_EQ(samples[0], (LabelledSample{"a.md#0", big, "a.md", "markdown"}));
  EXPECT_EQ(samples[1].label, "a.md#1");
  EXPECT_EQ(samples[2], (LabelledSample{"b.txt#0", "one\n\ntwo", "b.txt", "plain-text"}));
}

}  // namespace
}  // namespace quorvel::learn
