// Segmentation of a generated legal-style document of about 1 MB and 10 MB, as
// Markdown and as plain text. Segmentation is linear, so the 10 MB run should
// cost about ten times the 1 MB one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/segment.h"

namespace {

constexpr std::array<const char*, 8> kSentences = {
    "The court relied on Smith v. Jones, 410 U.S. 113 (1973).",
    "Mr. J. R. Doe, the appellant, argued that the statute, e.g. Section 2, did not apply.",
    "See Roe v. Wade, 410 U.S. 113, 120 (1973); cf. Doe v. Bolton, 410 U.S. 179 (1973).",
    "The parties agreed to pay 1,000.50 dollars by Jan. 3rd, and the 2d Cir. affirmed.",
    "Wait... What did the panel hold?",
    "He said \"The motion is denied.\" Then the hearing ended.",
    "Under Fed. R. Civ. P. 12(b)(6), a claim must be plausible, i.e. more than possible.",
    "The well-known rule doesn't reach the defendant's conduct \xE2\x80\x94 at least not here.",
};

std::string paragraph(std::size_t seed, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += (i % 3 == 0) ? "\n" : " ";
    out += kSentences[(seed + i) % kSentences.size()];
  }
  return out;
}

// One section of every kind of block the segmenter meets.
void append_section(std::string& doc, std::size_t n) {
  doc += "## Section " + std::to_string(n) + ". Findings of the Court\n\n";
  doc += paragraph(n, 6) + "\n\n";
  doc += "- (a). " + paragraph(n + 1, 2) + "\n- (b). " + paragraph(n + 2, 2) + "\n";
  doc += "  - nested " + paragraph(n + 3, 1) + "\n\n";
  doc += "1. " + paragraph(n + 4, 2) + "\n2. " + paragraph(n + 5, 1) + "\n\n";
  doc += "> " + paragraph(n + 6, 1) + "\n> " + paragraph(n + 7, 2) + "\n\n";
  if (n % 4 == 0) doc += "```\nquoted exhibit line. Not a sentence.\n```\n\n";
  if (n % 5 == 0) doc += "| Party | Amount |\n|---|---|\n| Smith | 1,000 |\n\n";
  if (n % 7 == 0) doc += "***\n\n";
  doc += paragraph(n + 8, 4) + "\n\n";
}

const std::string& document(std::size_t megabytes) {
  static std::map<std::size_t, std::string> built;
  std::string& doc = built[megabytes];
  if (doc.empty()) {
    const std::size_t target = megabytes * 1024 * 1024;
    doc.reserve(target + 4096);
    doc += "# Opinion of the Court\n\n";
    for (std::size_t n = 1; doc.size() < target; ++n) append_section(doc, n);
  }
  return doc;
}

void BM_SegmentText(benchmark::State& state) {
  const std::string& doc = document(static_cast<std::size_t>(state.range(0)));
  const bool markdown = state.range(1) != 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto segmented = quorvel::core::segment_text(doc, markdown);
    blocks = segmented.blocks().size();
    benchmark::DoNotOptimize(segmented);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}

BENCHMARK(BM_SegmentText)
    ->ArgNames({"MB", "markdown"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond);

// The blocks alone, to tell the parser's share from the splitter's.
void BM_SegmentBlocks(benchmark::State& state) {
  const std::string& doc = document(static_cast<std::size_t>(state.range(0)));
  const bool markdown = state.range(1) != 0;
  for (auto _ : state) {
    auto blocks =
        markdown ? quorvel::core::segment_markdown(doc) : quorvel::core::segment_plain(doc);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_SegmentBlocks)
    ->ArgNames({"MB", "markdown"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond);

// Markdown shaped to cost the parser most per byte, about 1 MB each: blocks of
// one letter, one-line headings with no blank line between them, and one wide
// table (a single block, so it cannot be read in pieces).
const std::string& hostile_markdown(std::int64_t shape) {
  static std::map<std::int64_t, std::string> built;
  std::string& doc = built[shape];
  if (!doc.empty()) return doc;
  constexpr std::size_t kTarget = 1024 * 1024;
  if (shape == 0) {
    while (doc.size() < kTarget) doc += "h\n\n";
  } else if (shape == 1) {
    for (std::size_t i = 0; doc.size() < kTarget; ++i) doc += "# h" + std::to_string(i) + "\n";
  } else {
    std::string row = "|";
    std::string separator = "|";
    for (int i = 0; i < 500; ++i) {
      row += "x|";
      separator += "-|";
    }
    doc = row + "\n" + separator + "\n";
    while (doc.size() < kTarget) doc += row + "\n";
  }
  return doc;
}

void BM_SegmentHostileMarkdown(benchmark::State& state) {
  const std::string& doc = hostile_markdown(state.range(0));
  for (auto _ : state) {
    auto blocks = quorvel::core::segment_markdown(doc);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_SegmentHostileMarkdown)
    ->ArgName("shape")  // 0 tiny blocks, 1 headings, 2 wide table
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
