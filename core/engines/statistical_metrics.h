// The measures of the statistical engine: the metric and direction names a
// rule file uses, the word count and first word of a sentence, and the value of
// each document-level metric over a segmented document.
//
//   auto metric = parse_metric("sentence-length-variance");
//   std::optional<double> v = compute_metric(*metric, text, model);  // none: too small
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace quorvel::core {

enum class Metric : std::uint8_t {
  SentenceLength = 0,
  RepetitiveOpeners = 1,
  SentenceLengthVariance = 2,
  CadenceAutocorrelation = 3,
  RepeatedOpenerDensity = 4,
  TriadDensity = 5,
  PairedAdjectiveRate = 6,
};

// Above: a value greater than the limit is reported; below: a smaller one.
enum class Direction : std::uint8_t { Above = 0, Below = 1 };

// Exact names, with letter case: "sentence-length", ..., "paired-adjective-rate".
std::optional<Metric> parse_metric(std::string_view text);
// "above" or "below".
std::optional<Direction> parse_direction(std::string_view text);

// The two metrics that report single sentences rather than the document.
bool is_sentence_level(Metric metric);

// How a document-level finding names its metric: "Sentence-length variance"...
// Empty for the sentence-level metrics.
std::string_view metric_label(Metric metric);

// The sentence's tokens that are words or numbers.
std::uint64_t sentence_word_count(const Sentence& sentence);

// The sentence's first word token, lower-cased in full Unicode; none when it
// has no word token (numbers and punctuation are skipped).
std::optional<std::string> first_word(const Sentence& sentence, std::string_view text);

// The three-part lists ("clear, simple, and fair") and the pairs of lower-case
// words joined by "and" in one sentence, as the triad and paired-adjective
// metrics count them.
std::uint64_t triad_count(std::string_view sentence);
std::uint64_t adjective_pair_count(std::string_view sentence);

// The value of a document-level metric over every sentence of the non-code
// blocks; none for a sentence-level metric or a document too small for it.
std::optional<double> compute_metric(Metric metric, std::string_view text, const TextModel& model);

}  // namespace quorvel::core
