#include "cli/report_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

// Appended text goes out in pieces of about kReportPieceBytes that join into
// the whole, and nothing is held back at the end.
TEST(ReportStream, PiecesAreBoundedAndJoinIntoTheWhole) {
  std::vector<std::string> pieces;
  ReportStream out([&](std::string_view piece) -> core::Status<> {
    pieces.emplace_back(piece);
    return core::Ok{};
  });
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(100, '.') + "\n";
    expected += line;
    out.text() += line;
    ASSERT_TRUE(out.pass_if_full());
    EXPECT_LT(out.text().size(), kReportPieceBytes);
  }
  ASSERT_TRUE(out.finish());
  EXPECT_GT(pieces.size(), 5u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LT(piece.size(), kReportPieceBytes + 200);
    joined += piece;
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(out.text(), "");
}

// Once the sink fails (a closed pipe, a full disk), it is never called again,
// and every later call returns that first failure.
TEST(ReportStream, AFailedPieceStopsTheStream) {
  int calls = 0;
  ReportStream out([&](std::string_view) -> core::Status<> {
    ++calls;
    if (calls == 1) return core::Ok{};
    return core::fail_message("failed to write stdout: Broken pipe");
  });
  const std::string piece(kReportPieceBytes, 'x');
  out.text() += piece;
  ASSERT_TRUE(out.pass_if_full());
  out.text() += piece;
  auto failed = out.pass_if_full();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to write stdout: Broken pipe");
  out.text() += piece;
  auto again = out.pass_if_full();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "failed to write stdout: Broken pipe");
  auto finished = out.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message, "failed to write stdout: Broken pipe");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quorvel::cli
