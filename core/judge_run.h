// Running the planned judge chunks and grounding the answers: each chunk is
// answered from the cache or by the judge (one retry on failure), and a
// finding is kept only when it names a rule the chunk asked about and its
// quote can be found in the chunk's section, exactly or nearly. Everything
// else is counted as hallucinated, under the rule the answer named.
//
//   auto run = run_judge(judge, &cache, chunks, [](std::uint64_t done, std::uint64_t total) {});
//   if (!run) return fail(run.error());
//   for (const GroundedFinding& g : run->grounded_findings) use(chunks[g.chunk], g.span);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/judge.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::core {

// Quotes longer than this many characters are located only exactly.
inline constexpr std::uint64_t kMaxFuzzyQuoteChars = 400;
// The least similarity (1 - edit distance / length) of a near match.
inline constexpr double kMinQuoteSimilarity = 0.9;

struct GroundedFinding {
  std::size_t chunk = 0;  // index into the chunks the run was given
  JudgeFinding finding;   // confidence clamped to [0, 1]
  Span span;              // the located quote, in the linted text
  bool operator==(const GroundedFinding&) const = default;
};

struct JudgeRun {
  std::vector<GroundedFinding> grounded_findings;  // chunk order, then answer order
  std::map<std::string, std::uint64_t> hallucinated;
  std::uint64_t chunks = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t chunks_failed = 0;
  std::uint64_t grounded = 0;
  bool operator==(const JudgeRun&) const = default;
};

// The answer cache key of a chunk judged by a model. Fails only when no
// digest can be computed (sha256_hex's error).
Result<std::string, std::string> judge_cache_key(std::string_view chunk_digest, std::string_view model_id);

// Judges every chunk in order on the calling thread. A chunk whose two judge
// calls both fail is counted in `chunks_failed`; the run itself fails only as
// judge_cache_key does, before any chunk is judged.
Result<JudgeRun, std::string> run_judge(Judge& judge, JudgeCache* cache, const std::vector<JudgeChunk>& chunks,
                                        const JudgeProgress& progress);

// NaN and values below 0 become 0, values above 1 become 1.
float clamp_confidence(float confidence);

// Finds quotes in one section, decoding the section only once, and only when a
// quote is not found exactly. `section` must outlive the locator.
class QuoteLocator {
 public:
  // `start` is the section's offset in the linted text.
  QuoteLocator(std::string_view section, std::uint64_t start);

  // The first exact occurrence; else the first window of the quote's length in
  // characters whose similarity is highest and at least kMinQuoteSimilarity.
  // A quote that is empty, white space only or not valid UTF-8 is never found.
  std::optional<Span> locate(std::string_view quote);

 private:
  void decode();
  std::optional<std::size_t> nearest_window(const std::vector<std::uint32_t>& quote);

  std::string_view section_;
  std::uint64_t start_;
  bool decoded_ = false;
  // Every distinct character of the section gets a small number, so the
  // sliding filter counts in arrays rather than maps.
  std::vector<std::uint32_t> chars_;    // the section's characters, as their numbers
  std::vector<std::size_t> offsets_;    // byte offset of each character, then the section's size
  std::map<char32_t, std::uint32_t> numbers_;  // beyond ASCII
  std::uint32_t alphabet_size_ = 0;
};

// A one-off QuoteLocator: the span of `quote` in the section, in the linted text.
std::optional<Span> locate_quote(std::string_view quote, std::string_view section, std::uint64_t start);

}  // namespace quorvel::core
