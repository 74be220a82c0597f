/*
 * Checks the text of the full report, both as one string and as a stream of pieces. Golden files
 * pin the layout of an empty and of a filled result with colour and control escaping switched on
 * or off, and one short report is written out in place. The streaming test builds its expected
 * text on its own from thousands of findings and compares it with the joined pieces.
 */
#include "cli/full_report.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::cli {
namespace {

using core::Finding;
using core::Severity;

// Compares with tests/cli/data/reports/<name>; QUORVEL_UPDATE_GOLDEN=1 rewrites
// the file instead (read the diff before committing it).
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(std::filesystem::path(QUORVEL_TEST_DATA) / "reports" / name, actual);
}

// One finding of each severity, each with a different shape: with an excerpt, with excerpt and
// suggestion, and with neither. The last message carries a raw terminal sequence, which gives the
// golden with escape_controls something to escape.
core::LintResult sample_result() {
  return {
      .findings =
          {
              {.rule_id = "core/no-sycophantic-openers",
               .severity = Severity::Error,
               .message = "Sycophantic opener",
               .line = 1,
               .column = 11,
               .excerpt = "Dear Sir, we hope this finds you well."},
              {.rule_id = "core/no-throat-clearing",
               .severity = Severity::Warning,
               .message = "Throat-clearing phrase",
               .line = 2,
               .column = 1,
               .excerpt = "It is important to note that the parties agree.",
               .suggestion = "Delete it and start with the point."},
              // A judge finding may carry a passage with no excerpt of its own.
              {.rule_id = "core/empty-hedge",
               .severity = Severity::Suggestion,
               .tier = core::Tier::Inferential,
               .message = "Empty hedge\x1b[8m",
               .line = 3,
               .column = 5,
               .excerpt = ""},
          },
      .words = 1234,
      .sentences = 3,
      .score = 64,
  };
}

TEST(RenderFullReport, GoldenReports) {
  const core::LintResult clean{.words = 5, .sentences = 1, .score = 100};
  expect_golden("full_clean.txt", render_full_report(clean, {}));
  expect_golden("full_clean_color.txt", render_full_report(clean, {.color = true}));
  expect_golden("full_findings.txt", render_full_report(sample_result(), {}));
  expect_golden("full_findings_color.txt", render_full_report(sample_result(), {.color = true}));
  expect_golden("full_findings_escaped.txt",
                render_full_report(sample_result(), {.escape_controls = true}));
}

TEST(RenderFullReport, CleanReportAndPlainCounts) {
  // One sentence still reads "sentences"; counts carry no separators.
  EXPECT_EQ(render_full_report({.words = 1000, .sentences = 1, .score = 100}, {}),
            "✓ No issues found.\n\nHuman-likeness score: 100/100 (1000 words, 1 sentences)");
}

// A long report goes out in pieces of about 64 KiB that join into the same
// text, the first piece without a leading line break.
TEST(StreamFullReport, PiecesJoinIntoTheWholeReport) {
  core::LintResult result{.words = 9000, .sentences = 900, .score = 12};
  std::string expected;
  // From number 1000 on, a finding takes 108 bytes: 16 for the first line and 92 for the excerpt
  // line. All 3000 come to about 320,000 bytes, nearly five times 64 KiB, which is why more than 3
  // pieces are required below.
  for (std::uint64_t i = 1; i <= 3000; ++i) {
    const std::string excerpt = "Line " + std::to_string(i) + std::string(80, 'x');
    result.findings.push_back({.rule_id = "core/r", .message = "m", .line = i, .column = 2, .excerpt = excerpt});
    expected += std::to_string(i) + ":2 core/r m\n  " + excerpt + "\n";
  }
  expected += "\nHuman-likeness score: 12/100 (9000 words, 900 sentences)";
  std::vector<std::string> pieces;
  ReportStream out([&](std::string_view piece) -> core::Status<> {
    // The view is copied into a string, so the pieces stay valid after the callback returns.
    pieces.emplace_back(piece);
    return core::Ok{};
  });
  ASSERT_TRUE(stream_full_report(result, {}, out));
  // Called before the pieces are counted and joined, so that text still held back by the stream is
  // included.
  ASSERT_TRUE(out.finish());
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (const std::string& piece : pieces) {
    // The extra 200 bytes leave room for a whole finding, so a piece may pass 64 KiB by the one
    // that filled it.
    EXPECT_LT(piece.size(), 64u * 1024 + 200);
    joined += piece;
  }
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace quorvel::cli
