// What each finding costs a lint in memory, end to end: a document with a
// finding on every short line against one of the same shape with none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

using FindingMemoryEndToEnd = EndToEnd;

// Bytes of peak memory a finding may add. AddressSanitizer pads every
// allocation and holds freed memory back for a while, so its build gets a
// bound of its own. Measured at 100,000 findings: 160 bytes a finding in a
// release build and 320 under the sanitizer, against 410 and 950 when each
// engine kept whole findings and the result was built beside them.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kBytesPerFinding = 500;
#else
constexpr std::uint64_t kBytesPerFinding = 250;
#endif

std::string repeated_lines(const std::string& line, int count) {
  std::string text;
  text.reserve(line.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST_F(FindingMemoryEndToEnd, EachFindingCostsACompactRecordNotSeveralCopies) {
  // One core/no-semicolons finding per line. The summary report prints none
  // of them, so the difference in peak memory is the lint's own: the finding
  // as the result holds it and what it cost on the way there.
  constexpr int kLines = 100'000;
  write("dense.txt", repeated_lines("a; b.\n", kLines));
  write("clean.txt", repeated_lines("a, b.\n", kLines));
  const RunResult dense = run({"dense.txt", "--no-ai"}, {.measure_memory = true});
  const RunResult clean = run({"clean.txt", "--no-ai"}, {.measure_memory = true});
  ASSERT_EQ(dense.exit_code, 1) << dense.err;
  ASSERT_EQ(clean.exit_code, 0) << clean.err;
  EXPECT_NE(dense.out.find("100000 findings"), std::string::npos) << dense.out;
  ASSERT_GT(clean.peak_memory_kb, 0u);
  ASSERT_GT(dense.peak_memory_kb, clean.peak_memory_kb);
  const std::uint64_t bytes_per_finding = (dense.peak_memory_kb - clean.peak_memory_kb) * 1024 / kLines;
  EXPECT_LT(bytes_per_finding, kBytesPerFinding);
}

}  // namespace
}  // namespace quorvel::cli::e2e
