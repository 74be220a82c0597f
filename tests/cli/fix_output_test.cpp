/*
 * Checks how fixes reach a file and what the user is told about them. Findings are built by hand
 * with byte ranges into one sample text and handed to fix_text_file, which rewrites the file and
 * prints a summary to a stream; the tests then read back the file, the stream and the folder.
 * Failures come back in the return value and must leave the stream empty. The remaining tests
 * cover Word documents that cannot be opened and the functions that format the review summary, the
 * revision date and the diff.
 */
#include "cli/fix_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/file_folder.h"
#include "docx/revise.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;
using core::Applicability;
using core::Finding;

// The finding and its single edit cover the same range. Ranges are half-open byte offsets, so {0,
// 4} replaces the bytes 0 to 3.
Finding with_fix(core::Span range, std::string replacement, Applicability applicability) {
  return {
      .rule_id = "core/r",
      .span = range,
      .fix = core::Fix{.edits = {{range, std::move(replacement)}}, .applicability = applicability}};
}

// These offsets belong to kText: 0 to 4 is "This", 10 to 15 is "fancy", and 5 to 9 is "is a". A
// change to the sample text has to move them too.
const Finding kMachineFix = with_fix({0, 4}, "That", Applicability::MachineApplicable);
const Finding kRewrite = with_fix({10, 15}, "plain", Applicability::MaybeIncorrect);
// Without a fix a finding counts neither as applied nor as left out, as the first case below
// shows: three findings, 1 fix applied, 1 rewrite not applied.
const Finding kNoFix = {.rule_id = "core/n", .span = {5, 9}};
constexpr std::string_view kText = "This is a fancy text.\n";

using FixFolder = quorvel::testing::FileFolder;

TEST_F(FixFolder, TextFixCases) {
  // In messages, {} stands for the full path of the file, which is known only once the fixture has
  // written it.
  struct Case {
    const char* name;
    std::vector<Finding> findings;
    bool unsafe = false;
    std::string content;
    std::string messages;
  } cases[] = {
      {.name = "machine fix applied, rewrite left out",
       .findings = {kMachineFix, kRewrite, kNoFix},
       .content = "That is a fancy text.\n",
       .messages = "Applied 1 fix to {}\n"
                   "quorvel: 1 AI rewrite not applied (plain text has no accept/reject layer) — "
                   "include them with --fix --unsafe\n"},
      {.name = "unsafe applies rewrites and prints no note",
       .findings = {kMachineFix, kRewrite},
       .unsafe = true,
       .content = "That is a plain text.\n",
       .messages = "Applied 2 fixes to {}\n"},
      {.name = "only rewrites: nothing applied",
       .findings = {kRewrite, with_fix({16, 20}, "note", Applicability::MaybeIncorrect)},
       .content = std::string(kText),
       .messages = "Applied 0 fixes to {}\n"
                   "quorvel: 2 AI rewrites not applied (plain text has no accept/reject layer) — "
                   "include them with --fix --unsafe\n"},
      {.name = "no findings",
       .findings = {},
       .content = std::string(kText),
       .messages = "Applied 0 fixes to {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the previous one may have changed it.
    const std::string file = write("memo.txt", kText);
    std::ostringstream err;
    auto fixed = fix_text_file(file, kText, c.findings, c.unsafe, err);
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_EQ(read(file), c.content);
    std::string expected = c.messages;
    // Each messages text must contain {}: without it find returns npos and replace throws.
    expected.replace(expected.find("{}"), 2, file);
    EXPECT_EQ(err.str(), expected);
    // The new text goes through a temporary file in the same folder, so a leftover would show up
    // as a second entry.
    EXPECT_EQ(entries(), std::vector<std::string>{"memo.txt"}) << "temporary file left behind";
  }
}

TEST_F(FixFolder, UnchangedTextIsNotRewritten) {
  const std::string file = write("memo.md", kText);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // An edit that replaces a word with itself still counts as applied.
  const Finding same = with_fix({0, 4}, "This", Applicability::MachineApplicable);
  // The time is set far into the past because whole seconds are compared. A rewrite within the
  // second in which the file was created would otherwise go unnoticed.
  const timespec old_times[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                                 {.tv_sec = 1000000000, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  std::ostringstream err;
  ASSERT_TRUE(fix_text_file(file, kText, {same, kRewrite}, false, err));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The two checks complement each other: replacing the file by a renamed copy gives a new inode,
  // and writing into it in place gives a new modification time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  // Just the first line is compared; the note about the rewrite that was left out follows it.
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')), "Applied 1 fix to " + file);
}

TEST_F(FixFolder, WriteFailuresLeaveTheFileAsItWas) {
  std::ostringstream err;
  const std::string missing = (folder_ / "gone.txt").string();
  auto fixed = fix_text_file(missing, kText, {kMachineFix}, false, err);
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().message, "failed to write " + missing + ": No such file or directory");
  EXPECT_EQ(err.str(), "") << "no summary after a failure";

  // Root may write regardless of the permission bits. The missing-file case stands above this line
  // so that it still runs for root.
  if (::geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
  // The folder stays writable, and renaming a new file over this one needs no more than that. The
  // refusal must therefore come from a look at the permissions of the file itself.
  const std::string locked = write("locked.txt", kText, fs::perms(0444));
  fixed = fix_text_file(locked, kText, {kMachineFix}, false, err);
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().message, "failed to write " + locked + ": Permission denied");
  EXPECT_EQ(read(locked), kText);

  fs::create_directory(folder_ / "shut");
  const std::string inside = write("shut/memo.txt", kText);
  fs::permissions(folder_ / "shut", fs::perms(0555));
  fixed = fix_text_file(inside, kText, {kMachineFix}, false, err);
  // Restored before the assertions, since a failed ASSERT leaves the test at once and the folder
  // would stay closed to the removal of its contents.
  fs::permissions(folder_ / "shut", fs::perms(0755));
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().message, "failed to write " + inside + ": cannot create a temporary file in " +
                                        (folder_ / "shut").string() + ": Permission denied");
  EXPECT_EQ(read(inside), kText);
}

TEST_F(FixFolder, AFileEditedDuringTheLintIsLeftAlone) {
  const std::string file = write("memo.txt", kText);
  core::FileStamp read_as;
  // Records the state of the file as the lint saw it. The write below then stands for a user
  // saving in an editor before the fixes are applied.
  ASSERT_TRUE(core::read_file(file, {}, &read_as));
  const std::string edited = std::string(kText) + "A line saved while the lint ran.\n";
  write("memo.txt", edited);
  std::ostringstream err;
  // The fixed text is made from kText, so writing it would lose the added line. The stamp prevents
  // that; the calls in the other tests pass none and so do not ask for this comparison.
  auto fixed = fix_text_file(file, kText, {kMachineFix}, false, err, read_as);
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().message,
            "failed to write " + file + ": the file changed since it was read; it was left as it is");
  EXPECT_EQ(read(file), edited);
  EXPECT_EQ(err.str(), "");
}

TEST_F(FixFolder, DocxReviewFailures) {
  // The first four bytes are the signature of a zip entry, but no archive follows. Looking at the
  // start of the file is therefore not enough to accept it.
  const std::string docx = write("memo.docx", "PK\x03\x04 not really a package");
  std::ostringstream err;
  auto reviewed = report_docx_review(docx, {kMachineFix, kNoFix}, err);
  ASSERT_FALSE(reviewed);
  EXPECT_EQ(
      reviewed.error().message,
      "failed to apply fixes to " + docx +
          ": not a valid .docx (zip) file: Not a zip archive");
  EXPECT_EQ(read(docx), "PK\x03\x04 not really a package");

  const std::string missing = (folder_ / "none.docx").string();
  // The file is opened even when there are no findings, so a missing document is an error and not
  // an empty success.
  reviewed = report_docx_review(missing, {}, err);
  ASSERT_FALSE(reviewed);
  EXPECT_EQ(reviewed.error().message, "failed to read " + missing + ": No such file or directory");
  // Both calls share the stream, so this one check covers both failures.
  EXPECT_EQ(err.str(), "");
}

// Parts with a count of zero are left out, and the hint about Word appears once something was
// marked, be it a change or a comment. AI rewrites are a share of the tracked changes and not an
// addition: 3 changes with 2 rewrites are 3 in total.
TEST(DocxReviewSummary, Cases) {
  struct Case {
    const char* name;
    docx::RevisionReport report;
    std::string expected;
  } cases[] = {
      {.name = "nothing marked", .report = {}, .expected = "Applied 0 tracked changes to m.docx\n"},
      {.name = "comments only",
       .report = {.unfixed_comments = 2},
       .expected =
           "Applied 0 tracked changes, 2 comments on findings with no automatic fix to m.docx\n"
           "  → review in Word: Review ▸ Tracked Changes / Comments\n"},
      {.name = "singular counts",
       .report = {.tracked_changes = 1, .unfixed_comments = 1, .ai_rewrites = 1, .unmarked = 1},
       .expected = "Applied 1 tracked change, 1 of them AI rewrite, 1 comment on findings with no "
                   "automatic fix to m.docx\n"
                   "  → review in Word: Review ▸ Tracked Changes / Comments\n"
                   "quorvel: 1 finding left unmarked (span multiple runs, or overlap one that was "
                   "marked)\n"},
      {.name = "plural counts without comments",
       .report = {.tracked_changes = 3, .ai_rewrites = 2, .unmarked = 4},
       .expected = "Applied 3 tracked changes, 2 of them AI rewrites to m.docx\n"
                   "  → review in Word: Review ▸ Tracked Changes / Comments\n"
                   "quorvel: 4 findings left unmarked (span multiple runs, or overlap one that was "
                   "marked)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(docx_review_summary(c.report, "m.docx"), c.expected);
  }
}

TEST(RevisionDate, Format) {
  using namespace std::chrono;
  // Fractions of a second are cut off and not rounded: 7.9 seconds give 07.
  EXPECT_EQ(docx::format_revision_date(sys_days{2026y / January / 31} + 9h + 5min + 7s + 900ms),
            "2026-01-31T09:05:07Z");
  // Times before 1970 are raised to the epoch. The 1901 date below also lies before the range of
  // signed 32-bit seconds, which starts in December of that year, and must not wrap to a later
  // one.
  EXPECT_EQ(docx::format_revision_date(sys_days{1969y / December / 31} + 23h),
            "1970-01-01T00:00:00Z");
  EXPECT_EQ(docx::format_revision_date(sys_days{1901y / March / 2}), "1970-01-01T00:00:00Z");
  const auto options = docx::default_revision_options();
  EXPECT_EQ(options.author, "quorvel");
  // The default date is not fixed, so its length is checked: 10 for the day, 1 for T, 8 for the
  // time and 1 for Z.
  EXPECT_EQ(options.date.size(), 20u);
  // Rewrites are included by default here, unlike in plain text, because a tracked change can
  // still be rejected by the reader.
  EXPECT_TRUE(options.include_maybe_incorrect);
  EXPECT_TRUE(options.comment_unfixed);
}

TEST(FixDiff, ShowsMachineApplicableEditsOnly) {
  EXPECT_EQ(render_fix_diff(kText, {kMachineFix, kRewrite}, ReportStyle{}),
            "- This is a fancy text.\n+ That is a fancy text.");
  // A rewrite alone counts as nothing to show, and the result is a message and not an empty
  // string.
  EXPECT_EQ(render_fix_diff(kText, {kRewrite}, ReportStyle{}), "no applicable fixes");
  // The range counts bytes of the raw text, where "i" is at 6. Escaping turns the one control byte
  // into five characters, which would put "{" at 6, so edits have to be applied before the text is
  // escaped.
  const Finding fix_after_escape = with_fix({6, 7}, "was", Applicability::MachineApplicable);
  EXPECT_EQ(render_fix_diff("Bell\x07 i text.\n", {fix_after_escape},
                            ReportStyle{.escape_controls = true}),
            "- Bell\\u{7} i text.\n+ Bell\\u{7} was text.");
}

}  // namespace
}  // namespace quorvel::cli
