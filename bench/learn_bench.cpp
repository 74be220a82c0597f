// The local passes of `quorvel learn` over generated corpora of about 1 MB and
// 10 MB in files of about 32 KB: the statistics pass with its candidates and
// their example search, then the self-consistency gate, which lints every
// passage once with all candidates. Both are linear in the corpus, so 10 MB
// should cost about ten times 1 MB.
//
//   build/release/bench/quorvel_bench --benchmark_filter=BM_Learn
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "learn/corpus.h"
#include "learn/corpus_stats.h"
#include "learn/gate.h"
#include "learn/pass_one.h"

namespace {

// Plain prose: no dashes, semicolons or formal terms, so every statistics
// candidate is made and the gate has the most to check.
constexpr std::array<const char*, 12> kSentences = {
    "The court heard the motion on a quiet Monday morning.",
    "We filed our reply before noon and the judge read it closely.",
    "The tenant paid the rent late for three months in a row.",
    "Our client signed the lease after she read every page of it.",
    "The witness told the jury what she saw from her kitchen window.",
    "The clerk stamped the papers and sent a copy to each party.",
    "A hearing is set for the first week of the new term.",
    "The board met twice and voted to approve the plan.",
    "Counsel for the bank asked for more time to answer.",
    "The judge granted the stay and wrote a short order.",
    "We will ask the court to dismiss the claim as moot.",
    "The parties agreed to meet again after the holiday.",
};

std::vector<quorvel::learn::CorpusFile> make_corpus(std::size_t total_bytes) {
  std::vector<quorvel::learn::CorpusFile> corpus;
  std::uint64_t state = 42;
  std::size_t size = 0;
  while (size < total_bytes) {
    std::string text;
    while (text.size() < 32 * 1024) {
      for (int s = 0; s < 5; ++s) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += kSentences[(state >> 33) % kSentences.size()];
        text += ' ';
      }
      text += "\n\n";
    }
    size += text.size();
    corpus.push_back({"file" + std::to_string(corpus.size()) + ".txt", std::move(text), "plain-text", {}});
  }
  return corpus;
}

void BM_LearnPassOneAndGate(benchmark::State& state) {
  const std::vector<quorvel::learn::CorpusFile> corpus = make_corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const quorvel::learn::CorpusStats stats = quorvel::learn::count_corpus(corpus);
    const auto candidates = quorvel::learn::pass_one_candidates(corpus, stats);
    auto gate = quorvel::learn::run_gate(candidates, corpus, "personal");
    benchmark::DoNotOptimize(gate);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LearnPassOneAndGate)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
