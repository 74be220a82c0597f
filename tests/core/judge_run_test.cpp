/*
 * Checks how a run over judge chunks turns a judge's raw answers into counted findings with places
 * in the text. The run tests script a fake judge, pass it chunks over one short text, and compare
 * both the returned JudgeRun and what the fakes recorded: spans asked, cache keys read and
 * written, progress steps. Expected spans are byte offsets in the whole text, so a chunk's start
 * is added to the quote's place in its section. The quote search is also tested alone, by a table
 * and by random inputs against a slow reference that must keep the same limits.
 */
#include "core/judge_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/judge_chunks.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "support/fake_judge.h"

namespace quorvel::core {

// GoogleTest looks PrintTo up through the argument's namespace, so this stands outside the unnamed
// namespace below. With it a failed comparison shows a span as [6,10).
void PrintTo(const Span& s, std::ostream* out) { *out << "[" << s.start << "," << s.end << ")"; }

namespace {

using testing::judge_failure;
using testing::JudgeReply;
using testing::MemoryCache;
using testing::ProgressLog;
using testing::ScriptedJudge;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// These live at namespace scope because two_chunks passes their addresses on when it builds the
// prompts.
const JudgeSpec kSpecS{.rule_id = "t/s", .rubric = "S."};
const JudgeSpec kSpecP{.rule_id = "t/p", .rubric = "P.", .granularity = Granularity::Paragraph};

// Chunks over "Alpha beta gamma. Alpha again.\n\nDelta epsilon." at their
// real offsets, both judging t/s and t/p.
const std::string kText = "Alpha beta gamma. Alpha again.\n\nDelta epsilon.";
std::vector<JudgeChunk> two_chunks() {
  // The first section is bytes 0 to 30, the blank line takes 30 and 31, and the second section is
  // 32 to 46. The substrings must match these offsets: \"epsilon\" sits 6 bytes into the second
  // section, so a run reports it at 38.
  return {build_judge_prompt(0, 30, kText.substr(0, 30), {&kSpecS, &kSpecP}).value(),
          build_judge_prompt(32, 46, kText.substr(32), {&kSpecS, &kSpecP}).value()};
}

// The default of 0.9 lies inside the range 0 to 1, so clamping leaves it alone and tests that
// don't care about confidence can omit it.
JudgeFinding finding(std::string rule, std::string quote, float confidence = 0.9F) {
  return JudgeFinding{.rule = std::move(rule), .quote = std::move(quote), .confidence = confidence};
}

// Keeps the order of the run's findings, so comparing the result also checks that order.
std::vector<Span> grounded_spans(const JudgeRun& run) {
  std::vector<Span> out;
  for (const GroundedFinding& g : run.grounded_findings) out.push_back(g.span);
  return out;
}

// Pins the key to a fixed value instead of recomputing it, so a change in what is hashed, or in
// which order, shows up here. Such a change would make entries stored under the old keys
// unreachable.
TEST(JudgeCacheKey, HashesTheDigestFollowedByTheModelId) {
  // Hashed outside the program.
  EXPECT_EQ(judge_cache_key("b69f3359b8bfc28ce986cbe5c0ef94662bc43158cdf350508bb573b4c55094d6", "model-x").value(),
            "7d914b10463821238a263d54d54aea2ba5e09d7dfb413d62fae7a4082fb312de");
}

// An empty chunk list still gives one progress call, {0, 0}, so a caller's display gets a total
// even when there is nothing to judge. The null cache is accepted as well.
TEST(RunJudge, WithoutChunksReportsProgressOnceAndNeverAsks) {
  ScriptedJudge judge([](const JudgeChunk&) -> JudgeReply { return JudgeAnswer{}; });
  ProgressLog progress;
  const JudgeRun run = run_judge(judge, nullptr, {}, progress.callback()).value();
  EXPECT_EQ(run, JudgeRun{});
  EXPECT_EQ(progress.calls, (Progress{{0, 0}}));
  EXPECT_TRUE(judge.calls.empty());
}

TEST(RunJudge, OnAMissAsksTheJudgeAndStoresTheAnswerAsReturned) {
  const std::vector<JudgeChunk> chunks = two_chunks();
  // \"gamma\" does occur in the section, but t/other is not among the rules the chunk judges, so
  // the finding must count as hallucinated. The confidence of 1.7 shows where clamping happens:
  // the cache has to keep 1.7 while the run reports 1.0.
  const JudgeAnswer first = {finding("t/s", "beta", 1.7F), finding("t/other", "gamma")};
  ScriptedJudge judge([&](const JudgeChunk& chunk) -> JudgeReply {
    return chunk.span.start == 0 ? first : JudgeAnswer{finding("t/p", "epsilon", -1.0F)};
  });
  MemoryCache cache;
  ProgressLog progress;
  const JudgeRun run = run_judge(judge, &cache, chunks, progress.callback()).value();

  EXPECT_EQ(judge.calls, (std::vector<Span>{{0, 30}, {32, 46}}));
  // The model id is read once for each of the two chunks, as part of its cache key.
  EXPECT_EQ(judge.model_id_calls, 2);
  // Builds the keys from sha256_hex directly rather than through judge_cache_key, so the run is
  // held to the digest followed by the model id.
  const std::vector<std::string> keys = {sha256_hex(chunks[0].digest + "fake-model").value(),
                                         sha256_hex(chunks[1].digest + "fake-model").value()};
  EXPECT_EQ(cache.gets, keys);
  EXPECT_EQ(cache.puts, keys);
  EXPECT_EQ(cache.entries.at(keys[0]), first) << "stored before clamping or grounding";
  // Progress starts with a call for zero finished chunks and then adds one per chunk, so two
  // chunks give three calls.
  EXPECT_EQ(progress.calls, (Progress{{0, 2}, {1, 2}, {2, 2}}));

  EXPECT_EQ(run.chunks, 2U);
  EXPECT_EQ(run.cache_hits, 0U);
  EXPECT_EQ(run.grounded, 2U);
  EXPECT_EQ(run.hallucinated, (std::map<std::string, std::uint64_t>{{"t/other", 1}}));
  // Both confidences come back clamped, 1.7 to 1.0 and -1.0 to 0.0. The chunk field is the index
  // in the list passed in, and the spans are already offsets in the whole text: \"epsilon\" is at
  // 6 in its section, plus 32 gives 38.
  EXPECT_EQ(run.grounded_findings,
            (std::vector<GroundedFinding>{{.chunk = 0, .finding = finding("t/s", "beta", 1.0F), .span = {6, 10}},
                                          {.chunk = 1, .finding = finding("t/p", "epsilon", 0.0F), .span = {38, 45}}}));
}

TEST(RunJudge, ACacheHoldingEveryChunkMeansTheJudgeIsNeverAsked) {
  const std::vector<JudgeChunk> chunks = two_chunks();
  MemoryCache cache;
  // Entries are planted under the keys the run will compute, so this test depends on the fake
  // judge reporting \"fake-model\" as its id.
  cache.entries[judge_cache_key(chunks[0].digest, "fake-model").value()] = {finding("t/s", "Alpha")};
  cache.entries[judge_cache_key(chunks[1].digest, "fake-model").value()] = {finding("t/s", "Delta")};
  // This judge can only fail, so a lookup that went past the cache would show up as failed chunks
  // as well as in the list of calls.
  ScriptedJudge judge([](const JudgeChunk&) { return judge_failure(); });
  ProgressLog progress;
  const JudgeRun run = run_judge(judge, &cache, chunks, progress.callback()).value();
  EXPECT_TRUE(judge.calls.empty());
  EXPECT_TRUE(cache.puts.empty());
  EXPECT_EQ(run.cache_hits, run.chunks);
  // Cached answers are grounded afresh on every run: the cache holds quotes, and the spans come
  // from searching the section again.
  EXPECT_EQ(grounded_spans(run), (std::vector<Span>{{0, 5}, {32, 37}}));
  EXPECT_EQ(progress.calls, (Progress{{0, 2}, {1, 2}, {2, 2}}));
}

// An empty answer is a result, not a miss. If it were not stored, text with nothing to flag would
// be sent to the judge again on every run.
TEST(RunJudge, StoresAnEmptyAnswerSoACleanSectionIsJudgedOnce) {
  const std::vector<JudgeChunk> chunks = two_chunks();
  ScriptedJudge judge([](const JudgeChunk&) -> JudgeReply { return JudgeAnswer{}; });
  MemoryCache cache;
  const JudgeRun first = run_judge(judge, &cache, chunks, {}).value();
  EXPECT_EQ(first, (JudgeRun{.chunks = 2}));
  EXPECT_EQ(cache.puts.size(), 2U);

  const JudgeRun second = run_judge(judge, &cache, chunks, {}).value();
  EXPECT_EQ(second, (JudgeRun{.chunks = 2, .cache_hits = 2}));
  EXPECT_EQ(judge.calls.size(), 2U) << "the second run is answered from the cache";
}

TEST(RunJudge, RetriesAFailedChunkOnceThenCountsIt) {
  std::vector<JudgeChunk> chunks = two_chunks();
  // This third chunk overlaps the other two, which lets one text give the same quote from two
  // different chunks.
  chunks.push_back(build_judge_prompt(0, 46, kText, {&kSpecS}).value());
  // The first chunk fails once, the second twice, the whole text not at all.
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> failures = {{{0, 30}, 1}, {{32, 46}, 2}};
  ScriptedJudge judge([&](const JudgeChunk& chunk) -> JudgeReply {
    // The map gives 0 for a span it doesn't hold, so the chunk over the whole text succeeds at its
    // first ask.
    int& left = failures[{chunk.span.start, chunk.span.end}];
    if (left > 0) {
      --left;
      return judge_failure();
    }
    return JudgeAnswer{finding("t/s", "gamma")};
  });
  MemoryCache cache;
  ProgressLog progress;
  const JudgeRun run = run_judge(judge, &cache, chunks, progress.callback()).value();
  // The retry comes directly after the failure, before the next chunk is asked. The second chunk
  // uses up both its asks and the run still goes on to the third.
  EXPECT_EQ(judge.calls, (std::vector<Span>{{0, 30}, {0, 30}, {32, 46}, {32, 46}, {0, 46}}));
  EXPECT_EQ(run.chunks_failed, 1U);
  // The failed chunk leaves nothing in the cache, so a later run would ask about it again.
  EXPECT_EQ(cache.puts, (std::vector<std::string>{judge_cache_key(chunks[0].digest, "fake-model").value(),
                                                  judge_cache_key(chunks[2].digest, "fake-model").value()}));
  // \"gamma\" is found at 11 to 16 by both the first and the third chunk, and both findings stay:
  // a run doesn't merge duplicates from overlapping chunks.
  EXPECT_EQ(grounded_spans(run), (std::vector<Span>{{11, 16}, {11, 16}}));
  // Progress counts chunks, not asks: five asks still give steps up to 3, and a chunk that failed
  // counts as done.
  EXPECT_EQ(progress.calls, (Progress{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST(RunJudge, AJudgeThatAlwaysFailsIsAskedTwicePerChunk) {
  const std::vector<JudgeChunk> chunks = two_chunks();
  ScriptedJudge judge([](const JudgeChunk&) { return judge_failure(); });
  const JudgeRun run = run_judge(judge, nullptr, chunks, {}).value();
  // Two chunks with two asks each make 4. The run itself still succeeds, and the failures appear
  // only in its counts.
  EXPECT_EQ(judge.calls.size(), 4U);
  EXPECT_EQ(run.chunks_failed, run.chunks);
  EXPECT_TRUE(run.grounded_findings.empty());
}

// The first chunk gives seven findings, of which only \"Alpha\" is placed; the other six add up to
// the counts below. Those counts are kept under the rule id as the judge wrote it, so T/s and t/s
// are separate entries.
TEST(RunJudge, CountsUnknownRulesAndUnlocatableQuotesAsHallucinated) {
  const std::vector<JudgeChunk> chunks = two_chunks();
  ScriptedJudge judge([](const JudgeChunk& chunk) -> JudgeReply {
    if (chunk.span.start != 0) return JudgeAnswer{finding("t/p", "Delta")};
    return JudgeAnswer{
        finding("t/s", "Alpha"),            // twice in the section: the first
        finding("T/s", "beta"),             // rule ids compare exactly
        finding("core/no-hedging", "beta"),  // a real rule, but not asked about here
        finding("t/p", "not in the text at all"),
        finding("t/p", ""),
        finding("t/p", " \n\t"),  // blank: never placed at a white space
        finding("t/s", "alpha"),  // letter case is a difference (and too short to be near)
    };
  });
  const JudgeRun run = run_judge(judge, nullptr, chunks, {}).value();
  EXPECT_EQ(run.grounded, 2U);
  EXPECT_EQ(grounded_spans(run), (std::vector<Span>{{0, 5}, {32, 37}}));
  // The three for t/p are the absent, the empty and the blank quote. The one for t/s is \"alpha\":
  // one edit in five characters gives a similarity of 0.8, under the 0.9 that a near match needs.
  EXPECT_EQ(run.hallucinated,
            (std::map<std::string, std::uint64_t>{{"T/s", 1}, {"core/no-hedging", 1}, {"t/p", 3}, {"t/s", 1}}));
}

TEST(ClampConfidence, KeepsConfidenceWithinZeroAndOne) {
  struct Case {
    float in;
    float out;
  };
  // NaN needs a case of its own because every ordered comparison with it is false, so a plain
  // minimum and maximum could let it through. It must become 0, the least confident value.
  for (const Case& c : std::vector<Case>{{0.3F, 0.3F},
                                         {1.7F, 1.0F},
                                         {-0.2F, 0.0F},
                                         {std::numeric_limits<float>::quiet_NaN(), 0.0F},
                                         {std::numeric_limits<float>::infinity(), 1.0F},
                                         {-std::numeric_limits<float>::infinity(), 0.0F}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clamp_confidence(c.in), c.out);
  }
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(LocateQuote, FindsQuotesExactlyOrNearly) {
  // Twenty characters make the threshold easy to hit: each substitution costs 0.05, so two leave
  // exactly 0.9 and three leave 0.85.
  const std::string twenty = "abcdefghijklmnopqrst";
  struct Case {
    const char* name;
    std::string quote;
    std::string section;
    std::optional<Span> span;  // with the section starting at 100
  };
  // Lengths for similarity are counted in characters, while spans are in bytes. In the \"all over
  // again\" case the quote has 22 characters, but the window it matches has a two-byte letter and
  // so spans 23 bytes, 107 to 130. In the \"later, nearer window\" case the first window needs two
  // edits (0.9) and the one at 21 needs one (0.95), so the search can't stop at the first window
  // that passes. A blank quote gives no span even where the section contains it literally.
  const std::vector<Case> cases = {
      {.name = "exact, first occurrence", .quote = "cat", .section = "a cat, a cat", .span = Span{102, 105}},
      {.name = "exact after multi-byte text", .quote = "caf\u00e9", .section = "\u00e9t\u00e9 caf\u00e9",
       .span = Span{106, 111}},
      {.name = "one character of 20 differs",
       .quote = "abcdefghijXlmnopqrst",
       .section = "zz " + twenty + " zz",
       .span = Span{103, 123}},
      {.name = "three characters of 20 differ", .quote = "aXcdefgYijklmnoZqrst", .section = "zz " + twenty},
      {.name = "two of 20 differ: similarity 0.9 exactly",
       .quote = "aXcdefghijklmnoZqrst",
       .section = twenty,
       .span = Span{100, 120}},
      {.name = "letter case is a difference",
       .quote = "The Court held that the statute applies",
       .section = "Then the court held that the statute applies here.",
       .span = Span{105, 144}},
      {.name = "curly against straight quotation marks",
       .quote = "the \u201cagreement\u201d binds both parties",
       .section = "Here the \"agreement\" binds both parties.",
       .span = Span{105, 139}},
      {.name = "near match over multi-byte characters",
       .quote = "d\u00e9j\u00e0 vu all over again",
       .section = "It was d\u00e9ja vu all over again.",
       .span = Span{107, 130}},
      {.name = "the first of equally near windows",
       .quote = "abcdefghiXklmnopqrsY",
       .section = twenty + " " + twenty,
       .span = Span{100, 120}},
      {.name = "a later, nearer window wins",
       .quote = "abcdefghijklmnopqrsX",
       .section = "abcdefghijklmnoXqrst abcdefghijklmnopqrsY",
       .span = Span{121, 141}},
      {.name = "401 characters not found exactly", .quote = repeat('a', 400) + "b", .section = repeat('a', 500)},
      {.name = "400 characters may match nearly",
       .quote = repeat('a', 399) + "b",
       .section = repeat('a', 500),
       .span = Span{100, 500}},
      {.name = "a section shorter than the quote", .quote = "abcdefghijklmnopqrsX", .section = "abcdefghij"},
      {.name = "short quotes need an exact match", .quote = "abcdefghX", .section = "abcdefghi"},
      {.name = "empty", .quote = "", .section = "anything"},
      {.name = "white space only", .quote = "  ", .section = "a  b"},
      {.name = "not UTF-8", .quote = "\x80", .section = "\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start of 100 differs from 0 on purpose: a search that forgot to add it would fail each
    // case that expects a span.
    EXPECT_EQ(locate_quote(c.quote, c.section, 100), c.span);
  }
}

// The search as first written: every window, a full edit distance for each
// that passes the filter. The fast search must agree with it exactly.
std::vector<char32_t> decode_all(std::string_view text, std::vector<std::size_t>* offsets) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) {
    if (offsets != nullptr) offsets->push_back(at);
    const DecodedChar c = decode_utf8(text, at);
    out.push_back(c.code_point);
    at += c.length;
  }
  // The extra entry for the end of the text lets a window that reaches the last character look up
  // its end offset like any other.
  if (offsets != nullptr) offsets->push_back(text.size());
  return out;
}

// Edit distance with one row instead of a full table. After pass i, row[j] holds the distance
// between the first i characters of a and the first j of b.
std::size_t levenshtein(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the value up and to the left of the current cell, which the single row would otherwise
    // have overwritten by the time it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::optional<Span> reference_locate(std::string_view quote, std::string_view section) {
  if (is_blank(quote)) return std::nullopt;
  // An exact match is taken first and has no length limit, so the cap of 400 characters further
  // down applies only to near matches.
  if (const auto at = section.find(quote); at != std::string_view::npos) return Span{at, at + quote.size()};
  const std::vector<char32_t> q = decode_all(quote, nullptr);
  std::vector<std::size_t> offsets;
  const std::vector<char32_t> s = decode_all(section, &offsets);
  // The size test must come before the loops, and it also covers a section too short to hold one
  // window of the quote's length.
  if (q.size() > 400 || s.size() < q.size()) return std::nullopt;
  std::optional<std::size_t> best;
  double best_similarity = -1.0;
  for (std::size_t g = 0; g + q.size() <= s.size(); ++g) {
    const std::vector<char32_t> window(s.begin() + g, s.begin() + g + q.size());
    std::map<char32_t, long> balance;
    for (char32_t c : window) ++balance[c];
    for (char32_t c : q) --balance[c];
    // Counts the characters the window has beyond those of the quote, whatever their order. Each
    // needs at least one edit, so this is a lower bound on the edit distance and the filter can't
    // drop a window that would have passed. With 3 extra in 20 the best possible similarity is
    // 0.85, and the window is skipped.
    long excess = 0;
    for (const auto& [c, count] : balance) excess += std::max(0L, count);
    if (1.0 - static_cast<double>(excess) / static_cast<double>(q.size()) < 0.9) continue;
    const double similarity =
        1.0 - static_cast<double>(levenshtein(q, window)) / static_cast<double>(q.size());
    // The strict comparison keeps the earliest of equally near windows.
    if (similarity > best_similarity) {
      best_similarity = similarity;
      best = g;
    }
  }
  if (!best || best_similarity < 0.9) return std::nullopt;
  // Turns character positions back into byte offsets, which is what a Span holds.
  return Span{offsets[*best], offsets[*best + q.size()]};
}

TEST(LocateQuote, AgreesWithTheWindowByWindowSearch) {
  const std::vector<std::string> alphabet = {"a", "b", "c", "\u00e9", " "};
  // The fixed seed and the plain remainder give the same inputs on every platform; the standard's
  // distributions may differ between libraries.
  std::mt19937 random(20240611);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int near = 0;
  for (int round = 0; round < 400; ++round) {
    std::string section;
    // A section has 30 to 79 characters. That keeps the later picks in bounds: the quote starts at
    // least 26 characters before the end and is at most 24 long.
    const std::size_t length = 30 + pick(50);
    for (std::size_t i = 0; i < length; ++i) section += alphabet[pick(alphabet.size())];
    // A quote cut from the section at a character boundary, then edited.
    std::vector<std::size_t> offsets;
    const std::vector<char32_t> chars = decode_all(section, &offsets);
    const std::size_t from = pick(chars.size() - 25);
    std::vector<char32_t> quote(chars.begin() + from, chars.begin() + from + 10 + pick(15));
    // Between none and three edits, so the quotes fall on both sides of the threshold: one edit in
    // 10 characters still passes at 0.9, two do not.
    for (std::size_t edits = pick(4); edits > 0; --edits) {
      const std::size_t at = pick(quote.size());
      const std::size_t kind = pick(3);
      const char32_t c = decode_utf8(alphabet[pick(alphabet.size())], 0).code_point;
      if (kind == 0) quote[at] = c;
      if (kind == 1) quote.insert(quote.begin() + at, c);
      if (kind == 2 && quote.size() > 1) quote.erase(quote.begin() + at);
    }
    std::string text;
    for (char32_t c : quote) append_utf8(text, c);
    SCOPED_TRACE("quote \"" + text + "\" in \"" + section + "\"");
    const std::optional<Span> expected = reference_locate(text, section);
    ASSERT_EQ(locate_quote(text, section, 0), expected);
    // Counts only quotes that were placed without occurring literally. Without this check the test
    // could pass on exact matches and misses alone.
    if (expected && section.find(text) == std::string::npos) ++near;
  }
  EXPECT_GT(near, 50) << "the inputs should exercise near matches";
}

}  // namespace
}  // namespace quorvel::core
