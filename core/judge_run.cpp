#include "core/judge_run.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "core/sha256.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

// A quote character the section does not hold: equal to no section character.
constexpr std::uint32_t kAbsentChar = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kAsciiChars = 128;

// Quotes at least this long are searched with Boyer-Moore-Horspool; shorter
// ones are cheaper with the library's plain search.
constexpr std::size_t kSkipSearchMinLength = 8;

void report(const JudgeProgress& progress, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(done, total);
}

// The largest edit distance a window of `length` characters may have and still
// reach the similarity bound, computed the way similarity itself is, in
// double precision.
std::size_t max_distance(std::size_t length) {
  std::size_t distance = length / 10 + 1;
  while (distance > 0 &&
         1.0 - static_cast<double>(distance) / static_cast<double>(length) < kMinQuoteSimilarity) {
    --distance;
  }
  return distance;
}

// Levenshtein distance of two texts of `length` characters, or `bound` + 1 when
// it exceeds `bound`: only cells within `bound` of the diagonal can lie on a
// path that cheap. `previous` and `current` hold length + 1 cells.
std::size_t bounded_distance(const std::uint32_t* a, const std::uint32_t* b, std::size_t length, std::size_t bound,
                             std::vector<std::size_t>& previous, std::vector<std::size_t>& current) {
  const std::size_t over = bound + 1;
  for (std::size_t j = 0; j <= length; ++j) previous[j] = j <= bound ? j : over;
  for (std::size_t i = 1; i <= length; ++i) {
    const std::size_t low = i > bound ? i - bound : 1;
    const std::size_t high = std::min(length, i + bound);
    current[low - 1] = low == 1 && i <= bound ? i : over;
    std::size_t row_min = current[low - 1];
    for (std::size_t j = low; j <= high; ++j) {
      std::size_t cell = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cell = std::min({cell, previous[j] + 1, current[j - 1] + 1, over});
      current[j] = cell;
      row_min = std::min(row_min, cell);
    }
    // The next row reads one cell past this band; it must not see an old row.
    if (high < length) current[high + 1] = over;
    if (row_min > bound) return over;
    std::swap(previous, current);
  }
  return previous[length];
}

// How many items of a sliding window a fixed multiset cannot pair off.
class SlidingExcess {
 public:
  explicit SlidingExcess(std::size_t kinds) : balance_(kinds, 0) {}
  // An item of the fixed multiset.
  void expect(std::uint32_t kind) { --balance_[kind]; }
  void add(std::uint32_t kind) {
    if (++balance_[kind] > 0) ++excess_;
  }
  void remove(std::uint32_t kind) {
    if (balance_[kind]-- > 0) --excess_;
  }
  std::size_t excess() const { return excess_; }

 private:
  std::vector<std::int32_t> balance_;  // window count minus fixed count
  std::size_t excess_ = 0;
};

// Pairs that share a bucket only weaken the bound, never break it.
constexpr std::size_t kPairBuckets = 4096;
std::uint32_t pair_bucket(std::uint32_t first, std::uint32_t second) {
  const std::uint64_t pair = (static_cast<std::uint64_t>(first) << 32) | second;
  return static_cast<std::uint32_t>((pair * 0x9e3779b97f4a7c15ULL) >> 52);
}

// The excess of adjacent character pairs of a window over those of the quote.
// Kept up to date only for the windows asked about, which are few and come
// in runs: it slides forward to the next one, or is rebuilt when that is
// cheaper.
class PairExcess {
 public:
  PairExcess(const std::vector<std::uint32_t>& quote, const std::uint32_t* text)
      : excess_(kPairBuckets), text_(text), length_(quote.size()) {
    for (std::size_t i = 0; i + 1 < length_; ++i) excess_.expect(pair_bucket(quote[i], quote[i + 1]));
  }

  std::size_t at(std::size_t window) {
    if (!filled_ || window - window_ >= length_) {
      if (filled_) for_pairs(window_, [&](std::uint32_t b) { excess_.remove(b); });
      for_pairs(window, [&](std::uint32_t b) { excess_.add(b); });
      filled_ = true;
    } else {
      for (; window_ < window; ++window_) {
        excess_.remove(pair_bucket(text_[window_], text_[window_ + 1]));
        excess_.add(pair_bucket(text_[window_ + length_ - 1], text_[window_ + length_]));
      }
    }
    window_ = window;
    return excess_.excess();
  }

 private:
  template <class F>
  void for_pairs(std::size_t window, F&& f) {
    for (std::size_t i = window; i + 1 < window + length_; ++i) f(pair_bucket(text_[i], text_[i + 1]));
  }

  SlidingExcess excess_;
  const std::uint32_t* text_;
  std::size_t length_;
  std::size_t window_ = 0;
  bool filled_ = false;
};

bool names_chunk_rule(const JudgeChunk& chunk, std::string_view rule) {
  return std::find(chunk.rule_ids.begin(), chunk.rule_ids.end(), rule) != chunk.rule_ids.end();
}

std::optional<JudgeAnswer> ask_judge(Judge& judge, const JudgeChunk& chunk) {
  // One retry at once; the first error tells nothing the second would not.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<JudgeAnswer, JudgeError> answer = judge.judge_chunk(chunk);
    if (answer) return std::move(answer).value();
  }
  return std::nullopt;
}

std::optional<JudgeAnswer> fetch_answer(Judge& judge, JudgeCache* cache, const JudgeChunk& chunk,
                                        const std::string& key, JudgeRun& run) {
  if (cache != nullptr) {
    if (std::optional<JudgeAnswer> cached = cache->get(key)) {
      ++run.cache_hits;
      return cached;
    }
  }
  std::optional<JudgeAnswer> answer = ask_judge(judge, chunk);
  if (!answer) {
    ++run.chunks_failed;
    return std::nullopt;
  }
  if (cache != nullptr) cache->put(key, *answer);
  return answer;
}

void ground_answer(JudgeAnswer answer, std::size_t index, const JudgeChunk& chunk, JudgeRun& run) {
  QuoteLocator locator(chunk.text, chunk.span.start);
  for (JudgeFinding& finding : answer) {
    if (!names_chunk_rule(chunk, finding.rule)) {
      ++run.hallucinated[finding.rule];
      continue;
    }
    finding.confidence = clamp_confidence(finding.confidence);
    const std::optional<Span> span = locator.locate(finding.quote);
    if (!span) {
      ++run.hallucinated[finding.rule];
      continue;
    }
    ++run.grounded;
    run.grounded_findings.push_back(GroundedFinding{.chunk = index, .finding = std::move(finding), .span = *span});
  }
}

}  // namespace

Result<std::string, std::string> judge_cache_key(std::string_view chunk_digest, std::string_view model_id) {
  std::string input(chunk_digest);
  input += model_id;
  return sha256_hex(input);
}

float clamp_confidence(float confidence) {
  if (std::isnan(confidence) || confidence < 0.0F) return 0.0F;
  return std::min(confidence, 1.0F);
}

Result<JudgeRun, std::string> run_judge(Judge& judge, JudgeCache* cache, const std::vector<JudgeChunk>& chunks,
                                        const JudgeProgress& progress) {
  const std::uint64_t total = chunks.size();
  report(progress, 0, total);
  JudgeRun run{.chunks = total};
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    const JudgeChunk& chunk = chunks[index];
    // Only loading the library fails, so this happens at the first chunk.
    auto key = judge_cache_key(chunk.digest, judge.model_id());
    if (!key) return fail(std::move(key).error());
    if (std::optional<JudgeAnswer> answer = fetch_answer(judge, cache, chunk, *key, run)) {
      ground_answer(std::move(*answer), index, chunk, run);
    }
    report(progress, index + 1, total);
  }
  return run;
}

QuoteLocator::QuoteLocator(std::string_view section, std::uint64_t start) : section_(section), start_(start) {}

std::optional<Span> QuoteLocator::locate(std::string_view quote) {
  // A blank quote would otherwise match at the section's first white space,
  // and a rewrite would land there.
  if (!is_valid_utf8(quote) || is_blank(quote)) return std::nullopt;
  const auto found = quote.size() >= kSkipSearchMinLength
                         ? std::search(section_.begin(), section_.end(),
                                       std::boyer_moore_horspool_searcher(quote.begin(), quote.end()))
                         : std::search(section_.begin(), section_.end(), quote.begin(), quote.end());
  if (found != section_.end()) {
    const auto offset = static_cast<std::uint64_t>(found - section_.begin());
    return Span{start_ + offset, start_ + offset + quote.size()};
  }
  if (char_count(quote) > kMaxFuzzyQuoteChars) return std::nullopt;
  decode();
  std::vector<std::uint32_t> numbers;
  for (std::size_t at = 0; at < quote.size();) {
    const DecodedChar c = decode_utf8(quote, at);
    at += c.length;
    if (c.code_point < kAsciiChars) {
      numbers.push_back(c.code_point);
    } else {
      const auto it = numbers_.find(c.code_point);
      numbers.push_back(it == numbers_.end() ? kAbsentChar : it->second);
    }
  }
  const std::optional<std::size_t> window = nearest_window(numbers);
  if (!window) return std::nullopt;
  return Span{start_ + offsets_[*window], start_ + offsets_[*window + numbers.size()]};
}

void QuoteLocator::decode() {
  if (decoded_) return;
  decoded_ = true;
  alphabet_size_ = kAsciiChars;
  for (std::size_t at = 0; at < section_.size();) {
    const DecodedChar c = decode_utf8(section_, at);
    offsets_.push_back(at);
    at += c.length;
    if (c.code_point < kAsciiChars) {
      chars_.push_back(c.code_point);
      continue;
    }
    const auto [it, added] = numbers_.try_emplace(c.code_point, alphabet_size_);
    if (added) ++alphabet_size_;
    chars_.push_back(it->second);
  }
  offsets_.push_back(section_.size());
}

// Slides a window of the quote's length over the section. Two multiset
// excesses bound the edit distance from below: of characters (each edit
// brings in at most one the quote lacks), which is also the similarity filter
// and costs constant time per window, and of adjacent character pairs (each
// edit brings in at most two), asked only when the first leaves room. A window
// is measured only when both leave room to beat the best so far.
std::optional<std::size_t> QuoteLocator::nearest_window(const std::vector<std::uint32_t>& quote) {
  const std::size_t length = quote.size();
  const std::size_t n = chars_.size();
  // The exact search failed, so every window is at distance 1 or more.
  const std::size_t bound = max_distance(length);
  if (n < length || bound == 0) return std::nullopt;

  SlidingExcess singles(alphabet_size_);
  for (const std::uint32_t c : quote) {
    if (c != kAbsentChar) singles.expect(c);
  }
  for (std::size_t i = 0; i < length; ++i) singles.add(chars_[i]);
  PairExcess pairs(quote, chars_.data());
  std::vector<std::size_t> previous(length + 1);
  std::vector<std::size_t> current(length + 1);
  std::size_t best_distance = bound + 1;
  std::optional<std::size_t> best;
  for (std::size_t g = 0;; ++g) {
    if (singles.excess() < best_distance && pairs.at(g) + 1 < 2 * best_distance) {
      const std::size_t distance =
          bounded_distance(quote.data(), chars_.data() + g, length, best_distance - 1, previous, current);
      if (distance < best_distance) {
        best_distance = distance;
        best = g;
        if (best_distance == 1) break;
      }
    }
    if (g + length >= n) break;
    singles.remove(chars_[g]);
    singles.add(chars_[g + length]);
  }
  return best;
}

std::optional<Span> locate_quote(std::string_view quote, std::string_view section, std::uint64_t start) {
  return QuoteLocator(section, start).locate(quote);
}

}  // namespace quorvel::core
