// What the statistics pass measures over the whole corpus: words, sentences
// and their lengths, dashes, semicolons, serial commas, sentence openers, and
// how often the writer uses each formal term of a built-in table.
//
//   CorpusStats stats = count_corpus(corpus);
//   formal_terms_never_used(stats.term_counts);  // {"utilize", "in order to", ...}
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learn/corpus.h"

namespace quorvel::learn {

// One formal term: its word forms, each with the plain word that replaces it,
// and how an example of it is made from the writer's own plain word.
struct FormalTerm {
  std::string_view id;
  std::vector<std::pair<std::string_view, std::string_view>> patterns;  // form pattern, plain word
  std::string_view description;
  std::string_view seek;         // finds the plain word in a sentence
  std::string_view replacement;  // the formal term put in its place
  std::string_view bad;
  std::string_view good;
};

inline constexpr std::size_t kFormalTermCount = 6;
const std::array<FormalTerm, kFormalTermCount>& formal_terms();

// A comma before the final "and"/"or" of a list, and a list without one.
inline constexpr std::string_view kSerialCommaPattern =
    "[A-Za-z][\\w'’-]*,\\s+(?:[A-Za-z][\\w'’-]*\\s+){0,3}[A-Za-z][\\w'’-]*,\\s+(?:and|or)\\s+[A-Za-z]";
inline constexpr std::string_view kNoSerialCommaPattern =
    "[A-Za-z][\\w'’-]*,\\s+(?:[A-Za-z][\\w'’-]*\\s+){1,3}(?:and|or)\\s+[A-Za-z]";

struct CorpusStats {
  std::uint64_t files = 0;
  std::uint64_t words = 0;  // runs of non-white-space characters
  std::uint64_t sentences = 0;
  std::uint64_t em_dashes = 0;
  std::uint64_t en_dashes = 0;
  std::uint64_t semicolons = 0;
  std::uint64_t serial_with = 0;
  std::uint64_t serial_without = 0;
  std::uint64_t longest_sentence = 0;
  double mean_sentence = 0;
  std::vector<std::pair<std::string, std::uint64_t>> openers;  // at most five, most frequent first
  std::array<std::uint64_t, kFormalTermCount> term_counts{};
  bool operator==(const CorpusStats&) const = default;
};

CorpusStats count_corpus(const std::vector<CorpusFile>& corpus);

// Each pattern wrapped as "(?:{})".
std::vector<std::string> group_term_patterns(const FormalTerm& term);

// The terms whose count is 0, as words: "no-in-order-to" gives "in order to".
std::vector<std::string> formal_terms_never_used(const std::array<std::uint64_t, kFormalTermCount>& term_counts);

// "\"the\" (4)" for each opener.
std::vector<std::string> format_openers(const std::vector<std::pair<std::string, std::uint64_t>>& openers);

// A number printed with no decimal places, ties to even.
std::string format_whole(double value);

}  // namespace quorvel::learn
