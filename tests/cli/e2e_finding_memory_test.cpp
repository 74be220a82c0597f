// What findings and Markdown blocks cost a lint in memory, end to end: a
// document with a finding on every short line against one of the same shape
// with none, and Markdown blocks that cannot be cut against the same bytes
// read as plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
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

// Bytes of peak memory that each further byte of a Markdown block may add,
// beyond what the same growth of plain text adds. Measured from 200 KB to
// 400 KB: under 3 in a release build and under 10 with the sanitizer (its
// quarantine off), against 90 to 200 while the parser built a node for every
// line break and every run of text between marks, and read a list, a block
// quote or a list item as one piece however long.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kMarkdownBytesPerByte = 24;
#else
constexpr std::uint64_t kMarkdownBytesPerByte = 12;
#endif

TEST_F(FindingMemoryEndToEnd, AMarkdownBlockThatCannotBeCutCostsLittleMoreThanItsText) {
  // Each shape against plain text that the linter reads as as many blocks
  // (one paragraph a line apart, or one paragraph for every item), each at
  // two lengths, so that the difference in growth is what reading Markdown
  // adds for every byte, whatever a piece of the parse costs once.
  struct Shape {
    const char* name;
    std::string markdown_unit;
    std::string plain_unit;
    int count;
  };
  const Shape shapes[] = {
      {"a paragraph of many lines", "a\n", "a\n", 100'000},
      {"a list of many items", "- a\n", "a\n\n", 50'000},
      {"a block quote of many lines", "> a\n", "> a\n", 50'000},
      {"a block quote of many paragraphs", "> a\n>\n", "a\n\n", 50'000},
      {"a nested block quote of many paragraphs", "> > a\n> >\n", "a\n\n", 25'000},
      {"a list item of many paragraphs", "  a\n\n", "a\n\n", 50'000},
      {"one line of many inline marks", "*a* ", "*a* ", 50'000},
  };
  // AddressSanitizer holds freed memory back for a while, which would count
  // every piece the parser has let go; these runs go without that quarantine.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", std::string(sanitizer_options != nullptr ? sanitizer_options : "") +
                           ":quarantine_size_mb=0"}};
  auto peak_kb = [&](const std::string& file, const std::string& text) {
    write(file, text + "\n");
    const RunResult result = run({file, "--no-ai"}, {.measure_memory = true, .env = env});
    EXPECT_LE(result.exit_code, 1) << result.err;
    EXPECT_GT(result.peak_memory_kb, 0u);
    return static_cast<std::int64_t>(result.peak_memory_kb);
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The item's paragraphs follow its first line.
    const std::string markdown = (shape.markdown_unit.starts_with("  ") ? "- a\n\n" : "") +
                                 repeated_lines(shape.markdown_unit, shape.count);
    const std::string plain = repeated_lines(shape.plain_unit, shape.count);
    const std::int64_t markdown_growth =
        peak_kb("long.md", markdown + markdown) - peak_kb("short.md", markdown);
    const std::int64_t plain_growth = peak_kb("long.txt", plain + plain) - peak_kb("short.txt", plain);
    const auto extra = std::max<std::int64_t>(markdown_growth - plain_growth, 0);
    EXPECT_LT(static_cast<std::uint64_t>(extra) * 1024 / markdown.size(), kMarkdownBytesPerByte)
        << "Markdown grew by " << markdown_growth << " KB, plain text by " << plain_growth << " KB";
  }
}

}  // namespace
}  // namespace quorvel::cli::e2e
