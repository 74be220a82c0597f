#include "core/engines/statistical_metrics.h"

#include <array>
#include <utility>

#include "core/regex.h"
#include "core/suppression.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

constexpr std::array<std::pair<std::string_view, Metric>, 7> kMetrics{{
    {"sentence-length", Metric::SentenceLength},
    {"repetitive-openers", Metric::RepetitiveOpeners},
    {"sentence-length-variance", Metric::SentenceLengthVariance},
    {"cadence-autocorrelation", Metric::CadenceAutocorrelation},
    {"repeated-opener-density", Metric::RepeatedOpenerDensity},
    {"triad-density", Metric::TriadDensity},
    {"paired-adjective-rate", Metric::PairedAdjectiveRate},
}};

// The sentence-count metrics need this many sentences; the rate metrics need
// this many words.
constexpr std::size_t kMinSentences = 8;
constexpr std::uint64_t kMinWords = 50;

// PCRE2's \w, \s and \b are not the word characters and white space the linter
// promises (Alphabetic, marks, decimal digits, connector punctuation, join
// controls; Unicode White_Space), so they are spelt out.
#define QUORVEL_W R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])"
#define QUORVEL_S R"([\p{White_Space}])"
#define QUORVEL_B "(?:(?<=" QUORVEL_W ")(?!" QUORVEL_W ")|(?<!" QUORVEL_W ")(?=" QUORVEL_W "))"

// Up to four words, a comma, up to four words, a comma, "and", a word.
const Regex& triad_regex() {
  static const Regex re = Regex::compile_fixed(
      "(?i)" QUORVEL_B QUORVEL_W "+(?:" QUORVEL_S "+" QUORVEL_W "+){0,3}," QUORVEL_S "+" QUORVEL_W
      "+(?:" QUORVEL_S "+" QUORVEL_W "+){0,3}," QUORVEL_S "+and" QUORVEL_S "+" QUORVEL_W "+",
      "triad regex compiles");
  return re;
}

// Two lower-case words of at least three characters joined by "and".
const Regex& pair_regex() {
  static const Regex re = Regex::compile_fixed(QUORVEL_B R"([a-z][a-z'\x{2019}-]{2,})" QUORVEL_S "+and" QUORVEL_S
                                               R"(+[a-z][a-z'\x{2019}-]{2,})" QUORVEL_B,
                                               "pair regex compiles");
  return re;
}

// The same two expressions for ASCII sentences, where the word characters and
// white space above are exactly PCRE2's \w and \s, which it tests from byte
// tables on ASCII text instead of looking up character properties.
const Regex& ascii_triad_regex() {
  static const Regex re = Regex::compile_fixed(
      R"((?i)\b\w+(?:\s+\w+){0,3},\s+\w+(?:\s+\w+){0,3},\s+and\s+\w+)", "ASCII triad regex compiles");
  return re;
}

const Regex& ascii_pair_regex() {
  static const Regex re =
      Regex::compile_fixed(R"(\b[a-z][a-z'-]{2,}\s+and\s+[a-z][a-z'-]{2,}\b)", "ASCII pair regex compiles");
  return re;
}

#undef QUORVEL_W
#undef QUORVEL_S
#undef QUORVEL_B

// Every sentence of the blocks that are not code, in document order.
template <class Visit>
void for_each_non_code_sentence(const TextModel& model, Visit&& visit) {
  for (const Block& block : model.blocks()) {
    if (block.kind == BlockKind::Code) continue;
    for (const Sentence& sentence : block.sentences) visit(sentence);
  }
}

// Words per sentence; a sentence has fewer tokens than the model has bytes.
using WordCounts = std::vector<std::uint32_t>;

double mean_of(const WordCounts& counts) {
  std::uint64_t total = 0;
  for (std::uint64_t x : counts) total += x;
  return static_cast<double>(total) / static_cast<double>(counts.size());
}

std::optional<double> variance(const WordCounts& counts) {
  if (counts.size() < kMinSentences) return std::nullopt;
  const double m = mean_of(counts);
  double sum = 0;
  for (std::uint64_t x : counts) sum += (static_cast<double>(x) - m) * (static_cast<double>(x) - m);
  return sum / static_cast<double>(counts.size());
}

std::optional<double> autocorrelation(const WordCounts& counts) {
  if (counts.size() < kMinSentences) return std::nullopt;
  const double m = mean_of(counts);
  double spread = 0;
  for (std::uint64_t x : counts) spread += (static_cast<double>(x) - m) * (static_cast<double>(x) - m);
  if (spread == 0) return std::nullopt;
  double lagged = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    lagged += (static_cast<double>(counts[i]) - m) * (static_cast<double>(counts[i - 1]) - m);
  }
  return lagged / spread;
}

// Neighbours are taken within one block; a sentence without a word drops out,
// so the sentences either side of it count as neighbours.
std::optional<double> repeated_opener_rate(std::string_view text, const TextModel& model,
                                           std::size_t sentences) {
  if (sentences < kMinSentences) return std::nullopt;
  std::uint64_t pairs = 0;
  std::uint64_t equal = 0;
  for (const Block& block : model.blocks()) {
    if (block.kind == BlockKind::Code) continue;
    std::optional<std::string> previous;
    for (const Sentence& sentence : block.sentences) {
      std::optional<std::string> word = first_word(sentence, text);
      if (!word) continue;
      if (previous) {
        ++pairs;
        if (*previous == *word) ++equal;
      }
      previous = std::move(word);
    }
  }
  if (pairs == 0) return std::nullopt;
  return static_cast<double>(equal) / static_cast<double>(pairs);
}

// What a sentence must hold for the triad regex to match in it: two commas and
// "and" in any case (none of its letters has a case partner outside ASCII).
// Most sentences lack it, and the regex is costly to run where it cannot match.
bool may_hold_triad(std::string_view sentence) {
  const std::size_t comma = sentence.find(',');
  if (comma == std::string_view::npos || sentence.find(',', comma + 1) == std::string_view::npos) return false;
  return find_ignore_ascii_case(sentence, "and").has_value();
}

// The pair regex needs "and" as it is.
bool may_hold_pair(std::string_view sentence) { return sentence.find("and") != std::string_view::npos; }

std::uint64_t count_matches(const Regex& regex, std::string_view sentence, SubjectKind kind) {
  std::uint64_t matches = 0;
  (void)regex.for_each_match(
      sentence,
      [&](const Match&) {
        ++matches;
        return true;
      },
      kind);
  return matches;
}

// Matches are counted inside each sentence on its own, so a list never runs
// from one sentence into the next.
std::optional<double> rate_per_thousand(std::uint64_t (*count)(std::string_view), std::string_view text,
                                        const TextModel& model, std::uint64_t words) {
  if (words < kMinWords) return std::nullopt;
  std::uint64_t matches = 0;
  for_each_non_code_sentence(
      model, [&](const Sentence& sentence) { matches += count(text.substr(sentence.start, sentence.end - sentence.start)); });
  return static_cast<double>(matches) / static_cast<double>(words) * 1000.0;
}

}  // namespace

std::optional<Metric> parse_metric(std::string_view text) {
  for (const auto& [name, metric] : kMetrics) {
    if (name == text) return metric;
  }
  return std::nullopt;
}

std::optional<Direction> parse_direction(std::string_view text) {
  if (text == "above") return Direction::Above;
  if (text == "below") return Direction::Below;
  return std::nullopt;
}

bool is_sentence_level(Metric metric) {
  return metric == Metric::SentenceLength || metric == Metric::RepetitiveOpeners;
}

std::string_view metric_label(Metric metric) {
  switch (metric) {
    case Metric::SentenceLengthVariance: return "Sentence-length variance";
    case Metric::CadenceAutocorrelation: return "Sentence-cadence autocorrelation";
    case Metric::RepeatedOpenerDensity: return "Repeated-opener rate";
    case Metric::TriadDensity: return "Triad density (per 1000 words)";
    case Metric::PairedAdjectiveRate: return "Paired-conjunction rate (per 1000 words)";
    case Metric::SentenceLength:
    case Metric::RepetitiveOpeners: return "";
  }
  return "";
}

std::uint64_t sentence_word_count(const Sentence& sentence) {
  std::uint64_t n = 0;
  for (const Token& token : sentence.tokens) {
    if (token.kind == TokenKind::Word || token.kind == TokenKind::Number) ++n;
  }
  return n;
}

std::optional<std::string> first_word(const Sentence& sentence, std::string_view text) {
  for (const Token& token : sentence.tokens) {
    if (token.kind == TokenKind::Word) return to_lower(text.substr(token.start, token.end - token.start));
  }
  return std::nullopt;
}

std::optional<double> compute_metric(Metric metric, std::string_view text, const TextModel& model) {
  if (is_sentence_level(metric)) return std::nullopt;
  WordCounts counts;
  counts.reserve(model.sentence_count());  // code blocks hold none, so this is every one
  std::uint64_t words = 0;
  for_each_non_code_sentence(model, [&](const Sentence& sentence) {
    counts.push_back(static_cast<std::uint32_t>(sentence_word_count(sentence)));
    words += counts.back();
  });
  switch (metric) {
    case Metric::SentenceLengthVariance: return variance(counts);
    case Metric::CadenceAutocorrelation: return autocorrelation(counts);
    case Metric::RepeatedOpenerDensity: return repeated_opener_rate(text, model, counts.size());
    case Metric::TriadDensity: return rate_per_thousand(triad_count, text, model, words);
    case Metric::PairedAdjectiveRate: return rate_per_thousand(adjective_pair_count, text, model, words);
    case Metric::SentenceLength:
    case Metric::RepetitiveOpeners: break;
  }
  return std::nullopt;
}

std::uint64_t triad_count(std::string_view sentence) {
  if (!may_hold_triad(sentence)) return 0;
  if (is_ascii(sentence)) return count_matches(ascii_triad_regex(), sentence, SubjectKind::Ascii);
  return count_matches(triad_regex(), sentence, SubjectKind::NotAscii);
}

std::uint64_t adjective_pair_count(std::string_view sentence) {
  if (!may_hold_pair(sentence)) return 0;
  if (is_ascii(sentence)) return count_matches(ascii_pair_regex(), sentence, SubjectKind::Ascii);
  return count_matches(pair_regex(), sentence, SubjectKind::NotAscii);
}

}  // namespace quorvel::core
