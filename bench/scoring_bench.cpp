// The last step of a lint over 1 MB of prose: counting its words, and giving
// ten thousand findings their lines, UTF-16 columns and excerpts. Both are one
// forward pass over the text and should cost a few milliseconds at most.
//
//   build/release/bench/quorvel_bench --benchmark_filter='BM_CountWords|BM_ComputeScore'
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/scoring.h"
#include "core/segment.h"

namespace {

// Lines of legal prose with an accented word and a curly apostrophe now and
// then, as the corpus texts have them.
std::string generated_prose(std::size_t size) {
  const char* const kLines[] = {
      "The licensee may copy, modify and distribute the work, provided that the notice is kept.\n",
      "Notwithstanding the foregoing, the licensor’s liability is limited to the fee paid.\n",
      "Each party shall bear its own costs; the arbitrator’s award is final and binding.\n",
      "The café’s lease—signed in 2019—runs for twelve years from the commencement date.\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += kLines[i % 4];
  return text;
}

void BM_CountWords(benchmark::State& state) {
  const std::string text = generated_prose(static_cast<std::size_t>(state.range(0)));
  const quorvel::core::TextModel model = quorvel::core::segment_text(text, false);
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::core::count_words(text, model));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CountWords)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ComputeScore(benchmark::State& state) {
  const std::string text = generated_prose(1 << 20);
  const quorvel::core::TextModel model = quorvel::core::segment_text(text, false);
  const std::uint64_t words = quorvel::core::count_words(text, model);
  // Findings every so many bytes, each a word long, in no particular order.
  std::vector<quorvel::core::Finding> findings;
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t start = (i * 7919 * 104729) % text.size();
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\n') --start;
    std::size_t end = start;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    findings.push_back({.rule_id = "core/r", .span = {start, end}, .message = "m"});
  }
  for (auto _ : state) {
    auto result = quorvel::core::compute_score(text, findings, model, words);
    benchmark::DoNotOptimize(result.score);
  }
}
BENCHMARK(BM_ComputeScore)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
