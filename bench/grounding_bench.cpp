// Grounding judge answers in a 1 MB document: 200 findings on the whole-text
// chunk, most quoted exactly, some nearly, some not at all (those scan every
// window of the text). The whole run should stay well under a second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/judge.h"
#include "core/judge_chunks.h"
#include "core/judge_run.h"

namespace {

using quorvel::core::Judge;
using quorvel::core::JudgeAnswer;
using quorvel::core::JudgeChunk;
using quorvel::core::JudgeError;
using quorvel::core::JudgeFinding;
using quorvel::core::JudgeSpec;
using quorvel::core::Result;

constexpr std::size_t kTextBytes = 1 << 20;

// Draws come straight from the engine with a modulo, not through a library distribution, so one
// seed gives the same text with any standard library.
std::string generate_text(std::mt19937& random) {
  // The section sign and the accented letters take two bytes each in UTF-8, so byte offsets and
  // character counts differ throughout the text.
  static const std::vector<std::string> words = {
      "the",      "court",  "held",     "that",    "parties", "shall",   "agreement", "notice",
      "within",   "thirty", "days",     "breach",  "remedy",  "damages", "contract",  "lessee",
      "premises", "\u00a7",  "plaintiff", "r\u00e9sum\u00e9", "defendant", "appeal",  "motion",  "granted"};
  std::string text;
  std::size_t in_sentence = 0;
  std::size_t in_paragraph = 0;
  while (text.size() < kTextBytes) {
    text += words[random() % words.size()];
    // The limit is drawn afresh after each word, between 12 and 21. A sentence therefore has at
    // least 12 words and ends by the 21st, with the shorter lengths more likely.
    if (++in_sentence < 12 + random() % 10) {
      text += ' ';
      continue;
    }
    in_sentence = 0;
    // The sentence count is never reset, so sentences 6, 12, 18 and so on close a paragraph.
    text += ++in_paragraph % 6 == 0 ? ".\n\n" : ". ";
  }
  return text;
}

// A character of the text's own alphabet, so near quotes pass the filter.
void change_one_char(std::string& quote, std::mt19937& random) {
  // Spaces and punctuation are left alone. If all eight tries land on them, the quote stays as it
  // was.
  for (std::size_t tries = 0; tries < 8; ++tries) {
    const std::size_t at = random() % quote.size();
    if (quote[at] >= 'a' && quote[at] <= 'z') {
      // Moves to the next letter, and 'z' wraps round to 'a'.
      quote[at] = static_cast<char>('a' + (quote[at] - 'a' + 1) % 26);
      return;
    }
  }
}

// An ASCII slice, so quotes never cut a character.
std::string slice(const std::string& text, std::size_t length, std::mt19937& random) {
  while (true) {
    // The text must be longer than `length`, or the modulus would be zero or wrap round. The
    // longest slice asked for is 199 bytes.
    const std::size_t at = random() % (text.size() - length);
    std::string quote = text.substr(at, length);
    bool ascii = true;
    // Without the cast, a platform with signed char would see the bytes of a multibyte character
    // as negative and accept them.
    for (const char c : quote) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return quote;
  }
}

// The last digit of `i` picks the kind: 0 to 6 exact, 7 and 8 nearly exact, 9 invented. That makes
// 140, 40 and 20 of the 200 findings.
JudgeAnswer generate_answer(const std::string& text, std::mt19937& random) {
  JudgeAnswer answer;
  for (int i = 0; i < 200; ++i) {
    JudgeFinding finding{.rule = "bench/whole", .confidence = 0.9F};
    if (i % 10 < 7) {
      finding.quote = slice(text, 40 + random() % 80, random);
    } else if (i % 10 < 9) {
      finding.quote = slice(text, 60 + random() % 140, random);
      // Each call picks its own place, and both may hit the same letter, so at most two letters
      // differ from the text.
      change_one_char(finding.quote, random);
      change_one_char(finding.quote, random);
    } else {
      finding.quote = "an invented passage about warranties that the document never contains at all";
    }
    answer.push_back(std::move(finding));
  }
  return answer;
}

// Gives the same prepared answer for any chunk, so no model time enters the measurement; copying
// the 200 findings does.
class FixedJudge final : public Judge {
 public:
  explicit FixedJudge(JudgeAnswer answer) : answer_(std::move(answer)) {}
  std::string model_id() override { return "bench"; }
  Result<JudgeAnswer, JudgeError> judge_chunk(const JudgeChunk&) override { return answer_; }

 private:
  JudgeAnswer answer_;
};

void BM_GroundTwoHundredFindingsInOneMegabyte(benchmark::State& state) {
  std::mt19937 random(7);
  // The text and the answer draw from one engine in this order. Swapping them, or adding a draw
  // between, changes both.
  const std::string text = generate_text(random);
  const JudgeSpec spec{.rule_id = "bench/whole", .rubric = "R.",
                       .granularity = quorvel::core::Granularity::Document};
  const std::vector<JudgeChunk> chunks = {quorvel::core::build_judge_prompt(0, text.size(), text, {&spec}).value()};
  FixedJudge judge(generate_answer(text, random));
  std::uint64_t grounded = 0;
  for (auto _ : state) {
    const quorvel::core::JudgeRun run = quorvel::core::run_judge(judge, nullptr, chunks, {}).value();
    grounded = run.grounded;
    benchmark::DoNotOptimize(run);
  }
  // The count from the last iteration. The input is fixed, so a different number means that
  // matching has changed, not just its speed.
  state.counters["grounded"] = static_cast<double>(grounded);
}
BENCHMARK(BM_GroundTwoHundredFindingsInOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
