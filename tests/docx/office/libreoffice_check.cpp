// LibreOffice opens the packages this folder writes and sees their tracked
// changes and comments. Slow (a cold start of the office suite), so it runs
// under its own ctest label, "office".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docx/revise.h"
#include "docx/support/tools.h"
#include "docx/support/zip_builder.h"

namespace quorvel::docx {
namespace {

using core::Applicability;
using core::Finding;
using ::testing::HasSubstr;

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

Finding fix(std::uint64_t start, std::uint64_t end, std::string replacement, Applicability applicability) {
  return {.span = {start, end},
          .message = "Fix \"it\" & <that>",
          .fix = core::Fix{.edits = {{.range = {start, end}, .replacement = std::move(replacement)}},
                           .applicability = applicability}};
}

TEST(LibreOffice, ConvertsRevisedPackagesAndSeesTheirRevisions) {
  testing::ScratchDir dir;
  testing::make_memo(dir.path() / "memo.docx");
  // "The parties hereby agree ...": delete "hereby ", comment on "parties".
  const RevisionOptions options{.author = "quorvel", .date = "2026-01-31T09:05:00Z"};
  auto memo = apply_docx_revisions(testing::read_file(dir.path() / "memo.docx"),
                                   {fix(12, 19, "", Applicability::MachineApplicable),
                                    Finding{.span = {4, 11}, .message = "Who?"}},
                                   options);
  ASSERT_TRUE(memo.ok()) << to_string(memo.error());
  testing::write_file(dir.path() / "memo-revised.docx", memo->docx);
  // A minimal package written by hand, with control characters in an AI rewrite.
  auto minimal = apply_docx_revisions(
      testing::minimal_docx("<w:p><w:r><w:t>Alpha beta gamma.</w:t></w:r></w:p>"),
      {fix(6, 10, "\x01" "delta\x1B", Applicability::MaybeIncorrect)}, options);
  ASSERT_TRUE(minimal.ok()) << to_string(minimal.error());
  testing::write_file(dir.path() / "minimal-revised.docx", minimal->docx);

  const auto converted = testing::run_tool(
      {"soffice", "-env:UserInstallation=file://" + (dir.path() / "profile").string(), "--headless", "--norestore",
       "--convert-to", "fodt", "--outdir", (dir.path() / "out").string(), (dir.path() / "memo-revised.docx").string(),
       (dir.path() / "minimal-revised.docx").string()},
      dir.path());
  ASSERT_EQ(converted.exit_code, 0) << converted.output;

  const std::string memo_odt = testing::read_file(dir.path() / "out" / "memo-revised.fodt");
  ASSERT_FALSE(memo_odt.empty()) << converted.output;
  // Ours and the memo's earlier insertion.
  EXPECT_EQ(count(memo_odt, "<text:changed-region"), 2u) << memo_odt;
  EXPECT_EQ(count(memo_odt, "<text:deletion>"), 1u);
  EXPECT_THAT(memo_odt, HasSubstr("hereby "));
  EXPECT_THAT(memo_odt, HasSubstr("Fix &quot;it&quot; &amp; &lt;that&gt;"));
  EXPECT_THAT(memo_odt, HasSubstr("Who?"));
  EXPECT_THAT(memo_odt, HasSubstr("Check this."));  // the earlier comment survives

  const std::string minimal_odt = testing::read_file(dir.path() / "out" / "minimal-revised.fodt");
  ASSERT_FALSE(minimal_odt.empty()) << converted.output;
  EXPECT_EQ(count(minimal_odt, "<text:changed-region"), 2u) << minimal_odt;
  EXPECT_EQ(count(minimal_odt, "<text:insertion>"), 1u);
  EXPECT_THAT(minimal_odt, HasSubstr("delta"));
}

}  // namespace
}  // namespace quorvel::docx
