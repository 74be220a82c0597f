/*
 * Measures the writer's habits in one run over the corpus. count_corpus adds each file's counts to
 * a single CorpusStats, while a SentenceTally gathers the raw sums that become the mean length and
 * the top openers only after the last file. The table from formal_terms sets the index that ties a
 * term to its slot in term_counts, and formal_terms_never_used reads the counts back by that same
 * index.
 */
#include "learn/corpus_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/regex.h"
#include "core/segment.h"
#include "core/unicode.h"

namespace quorvel::learn {

namespace {

// A word is counted where white space, or the start of the text, gives way to anything else, so "a
// - b" holds three words: a lone dash counts too.
std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const core::DecodedChar c = core::decode_utf8(text, i);
    i += c.length;
    const bool space = core::is_white_space(c.code_point);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Matches do not overlap, since the search resumes behind the last one. The needle must not be
// empty: an empty one would be found at the same place again and the loop would not end.
std::uint64_t count_text(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::uint64_t count_matches(const core::Regex& regex, std::string_view text) {
  std::uint64_t count = 0;
  regex.for_each_match(text, [&](const core::Match&) {
    ++count;
    return true;
  });
  return count;
}

std::string join_alternatives(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '|';
    joined += part;
  }
  return joined;
}

// Sums over all files. The words here are sentence tokens, not the white-space runs of
// CorpusStats::words, so the two totals can differ and the mean must be taken from this one.
struct SentenceTally {
  std::uint64_t words = 0;
  std::map<std::string, std::uint64_t> openers;
};

// Adds one file's sentences to both totals. Lengths leave out tokens of kind Other, and a sentence
// that has no other tokens is not counted at all, which keeps zero lengths out of the mean.
void count_sentences(const CorpusFile& file, CorpusStats& stats, SentenceTally& tally) {
  const core::TextModel model = core::segment_text(file.text, file.kind == "markdown");
  for (const core::Block& block : model.blocks()) {
    for (const core::Sentence& sentence : block.sentences) {
      // Skipped before any counting, so such a sentence affects neither the lengths nor the
      // openers.
      if (sentence.starts_with_citation) continue;
      std::uint64_t n = 0;
      const core::Token* opener = nullptr;
      for (const core::Token& token : sentence.tokens) {
        if (token.kind == core::TokenKind::Other) continue;
        ++n;
        // The opener is the first Word token, not simply the first token: counted tokens of
        // another kind are passed over. A sentence without a Word token still counts towards the
        // lengths but adds no opener.
        if (opener == nullptr && token.kind == core::TokenKind::Word) opener = &token;
      }
      if (n == 0) continue;
      ++stats.sentences;
      stats.longest_sentence = std::max(stats.longest_sentence, n);
      tally.words += n;
      if (opener != nullptr) {
        // Lower-casing puts "The" and "the" under one key.
        ++tally.openers[core::to_lower(core::span_text({opener->start, opener->end}, file.text))];
      }
    }
  }
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// order of entries is the index of term_counts, and an entry's id must stay "no-" plus the
// hyphenated term, since formal_terms_never_used derives the shown words from it.
const std::array<FormalTerm, kFormalTermCount>& formal_terms() {
  static const std::array<FormalTerm, kFormalTermCount> table{{
      {"no-utilize",
       {{"\\butilize\\b", "use"}, {"\\butilizes\\b", "uses"}, {"\\butilized\\b", "used"}, {"\\butilizing\\b", "using"}},
       "Flags \"utilize\" where you write \"use\".", "\\buse\\b", "utilize", "We utilize the standard form.",
       "We use the standard form."},
      {"no-in-order-to", {{"\\bin order to\\b", "to"}}, "Flags \"in order to\" where you write \"to\".", "\\bto\\b",
       "in order to", "He filed early in order to preserve the claim.", "He filed early to preserve the claim."},
      {"no-prior-to", {{"\\bprior to\\b", "before"}}, "Flags \"prior to\" where you write \"before\".",
       "\\bbefore\\b", "prior to", "Serve the notice prior to the hearing.", "Serve the notice before the hearing."},
      {"no-subsequent-to", {{"\\bsubsequent to\\b", "after"}}, "Flags \"subsequent to\" where you write \"after\".",
       "\\bafter\\b", "subsequent to", "The amendment came subsequent to the filing.",
       "The amendment came after the filing."},
      {"no-commence",
       {{"\\bcommence\\b", "begin"}, {"\\bcommences\\b", "begins"}, {"\\bcommencing\\b", "beginning"}},
       "Flags \"commence\" where you write \"begin\".", "\\bbegin\\b", "commence", "The trial will commence on Monday.",
       "The trial will begin on Monday."},
      {"no-endeavor",
       {{"\\bendeavor\\b", "try"}, {"\\bendeavors\\b", "tries"}, {"\\bendeavoring\\b", "trying"}},
       "Flags \"endeavor\" where you write \"try\".", "\\btry\\b", "endeavor", "We will endeavor to respond by Friday.",
       "We will try to respond by Friday."},
  }};
  return table;
}

std::vector<std::string> group_term_patterns(const FormalTerm& term) {
  std::vector<std::string> grouped;
  for (const auto& [pattern, plain] : term.patterns) grouped.push_back(fmt::format("(?:{})", pattern));
  return grouped;
}

CorpusStats count_corpus(const std::vector<CorpusFile>& corpus) {
  const core::Regex serial_with = core::Regex::compile_fixed(kSerialCommaPattern, "static regex");
  const core::Regex serial_without = core::Regex::compile_fixed(kNoSerialCommaPattern, "static regex");
  // Compiled once, before the file loop, and in table order, so that terms[i] counts into
  // term_counts[i]. All forms of a term share one pattern, "(?:form)|(?:form)", and so one count.
  std::vector<core::Regex> terms;
  for (const FormalTerm& term : formal_terms()) {
    terms.push_back(core::Regex::compile_fixed(join_alternatives(group_term_patterns(term)), "static term regex"));
  }

  CorpusStats stats;
  SentenceTally tally;
  for (const CorpusFile& file : corpus) {
    ++stats.files;
    stats.words += count_words(file.text);
    stats.em_dashes += count_text(file.text, "—");
    stats.en_dashes += count_text(file.text, "–");
    stats.semicolons += count_text(file.text, ";");
    stats.serial_with += count_matches(serial_with, file.text);
    stats.serial_without += count_matches(serial_without, file.text);
    for (std::size_t i = 0; i < terms.size(); ++i) stats.term_counts[i] += count_matches(terms[i], file.text);
    count_sentences(file, stats, tally);
  }
  // Without a sentence the mean stays 0 instead of dividing by zero. Sentences of 4 and 7 tokens
  // give 11 / 2 = 5.5.
  if (stats.sentences > 0) stats.mean_sentence = static_cast<double>(tally.words) / static_cast<double>(stats.sentences);
  std::vector<std::pair<std::string, std::uint64_t>> openers(tally.openers.begin(), tally.openers.end());
  // The map's order is the tie-break: equal counts stay in byte order.
  std::stable_sort(openers.begin(), openers.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Cut only after sorting; before it, the first five would be the lowest in byte order, not the
  // most frequent.
  if (openers.size() > 5) openers.resize(5);
  stats.openers = std::move(openers);
  return stats;
}

std::vector<std::string> formal_terms_never_used(const std::array<std::uint64_t, kFormalTermCount>& term_counts) {
  std::vector<std::string> never;
  for (std::size_t i = 0; i < kFormalTermCount; ++i) {
    if (term_counts[i] != 0) continue;
    std::string words(formal_terms()[i].id);
    // The prefix goes before the hyphens do: "no-prior-to" becomes "prior-to" and then "prior to".
    // The other way round, "no-" would no longer match.
    if (words.starts_with("no-")) words.erase(0, 3);
    std::replace(words.begin(), words.end(), '-', ' ');
    never.push_back(std::move(words));
  }
  return never;
}

std::vector<std::string> format_openers(const std::vector<std::pair<std::string, std::uint64_t>>& openers) {
  std::vector<std::string> shown;
  for (const auto& [opener, count] : openers) shown.push_back(fmt::format("\"{}\" ({})", opener, count));
  return shown;
}

// Rounding happens in nearbyint, under the default mode: 4.5 prints as "4" and 5.5 as "6".
std::string format_whole(double value) { return fmt::format("{:.0f}", std::nearbyint(value)); }

}  // namespace quorvel::learn
