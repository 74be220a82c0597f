/*
 * Turns corpus counts into rule candidates: a habit the counts show as absent, or as followed
 * without exception, becomes a pattern that flags its opposite. pass_one_candidates checks the
 * counts in a fixed order and hands each supported phrase habit to add_phrase_candidate, which
 * gets an example from corpus_example_pair, fills a GeneratedRule and renders it. The example is
 * made backwards: the writer's own sentence is the good half, and expand_replacement alters a copy
 * of it into the bad half. Sentence length works from a threshold instead and carries no example.
 */
#include "learn/pass_one.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/segment.h"
#include "core/unicode.h"

namespace quorvel::learn {

namespace {

// What one phrase rule needs before rendering. seek and replacement run from good to bad: they
// find the habit in a sentence and rewrite it into what patterns should flag. The fields are
// filled by position, so swapping two of the same type would still compile.
struct PassOneSpec {
  std::string id;
  std::string severity;
  std::string base;
  std::optional<std::string> message;
  std::vector<GeneratedPattern> patterns;
  std::string seek;
  std::string replacement;
  MinedExample fallback;
};

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// One regex that matches where one of the patterns does. Each sits in its own non-capturing group,
// so an alternation inside it stays there: a|b and c give (?:a|b)|(?:c).
core::Regex compile_candidate_patterns(const std::vector<GeneratedPattern>& patterns) {
  std::string joined;
  for (const GeneratedPattern& pattern : patterns) {
    if (!joined.empty()) joined += '|';
    joined += fmt::format("(?:{})", pattern.pattern);
  }
  return core::Regex::compile_fixed(joined, "candidate patterns were compiled at build time");
}

// base must come without a final period, since more text follows it: "You never use semicolons"
// becomes "You never use semicolons (mined from your corpus: 2 files, ~900 words)."
std::string describe(std::string_view base, const CorpusStats& stats) {
  return fmt::format("{} (mined from your corpus: {} file{}, ~{} words).", base, stats.files, plural(stats.files),
                     stats.words);
}

void add_phrase_candidate(std::vector<RuleCandidate>& candidates, const std::vector<CorpusFile>& corpus,
                          const CorpusStats& stats, PassOneSpec spec) {
  // Compiling and the example search both read spec, so they must come before the moves below.
  const core::Regex compiled = compile_candidate_patterns(spec.patterns);
  MinedExample example = corpus_example_pair(corpus, spec.seek, spec.replacement, compiled, spec.fallback);
  GeneratedRule rule{.id = std::move(spec.id),
                     .engine = "phrase",
                     .severity = std::move(spec.severity),
                     .description = describe(spec.base, stats),
                     .message = std::move(spec.message),
                     .examples = {std::move(example)},
                     .patterns = std::move(spec.patterns)};
  auto candidate = render_mined_rule_file(std::move(rule), kPassOneOrigin);
  if (candidate) candidates.push_back(std::move(candidate).value());
}

std::vector<GeneratedPattern> term_rule_patterns(const FormalTerm& term) {
  std::vector<GeneratedPattern> patterns;
  for (const auto& [pattern, plain] : term.patterns) {
    patterns.push_back({.pattern = std::string(pattern),
                        .suggestion = fmt::format("Write \"{}\".", plain),
                        .fix = std::string(plain)});
  }
  return patterns;
}

std::string without_trailing_periods(std::string_view text) {
  while (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

// The limit is 20% above the longest sentence, rounded up, and at least 30 words. A longest
// sentence of 41 gives 49.2, so 50; one of 20 gives 24, so 30. It thus lies above the longest
// sentence counted, and the rule starts out flagging none of them.
void add_sentence_length(std::vector<RuleCandidate>& candidates, const CorpusStats& stats) {
  const double threshold = std::max(30.0, std::ceil(1.2 * static_cast<double>(stats.longest_sentence)));
  const auto max_words = static_cast<std::uint64_t>(threshold);
  const std::string base =
      fmt::format("Sentences longer than {} words are outside your range (your mean is {}, your longest {})", max_words,
                  format_whole(stats.mean_sentence), stats.longest_sentence);
  GeneratedRule rule{.id = "sentence-length",
                     .engine = "statistical",
                     .severity = "suggestion",
                     .description = describe(base, stats),
                     .metric = "sentence-length",
                     .params = std::map<std::string, double>{{"max_words", static_cast<double>(max_words)}}};
  auto candidate = render_mined_rule_file(std::move(rule), kPassOneOrigin);
  if (candidate) candidates.push_back(std::move(candidate).value());
}

}  // namespace

// Copies the template byte by byte and looks up a group at a $. A bare name runs as far as
// letters, digits and underscores go, so "$1x" asks for a group named 1x, while "${1}x" gives
// group 1 and then x.
std::string expand_replacement(std::string_view replacement, const core::Regex& regex, const core::Captures& captures,
                               std::string_view subject) {
  std::string out;
  auto append_group = [&](std::optional<std::size_t> index) {
    // A group that took no part in the match adds nothing, just like an unknown one.
    if (!index || *index >= captures.groups.size() || !captures.groups[*index]) return;
    const core::Match& m = *captures.groups[*index];
    out.append(subject.substr(m.start, m.end - m.start));
  };
  auto group_named = [&](std::string_view name) -> std::optional<std::size_t> {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
      // A number of more than nine digits counts as an unknown group, which keeps std::stoul from
      // throwing on one too large for it.
      return name.size() > 9 ? std::nullopt : std::optional<std::size_t>(std::stoul(std::string(name)));
    }
    return regex.group_index(name);
  };
  for (std::size_t i = 0; i < replacement.size();) {
    if (replacement[i] != '$' || i + 1 >= replacement.size()) {
      out += replacement[i++];
      continue;
    }
    if (replacement[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    if (replacement[i + 1] == '{') {
      const std::size_t close = replacement.find('}', i + 2);
      // Without a closing brace control falls through. The { is no name character, so the code
      // below copies the $ and the rest follows as plain text.
      if (close != std::string_view::npos) {
        append_group(group_named(replacement.substr(i + 2, close - i - 2)));
        i = close + 1;
        continue;
      }
    }
    std::size_t end = i + 1;
    while (end < replacement.size() && is_name_char(replacement[end])) ++end;
    if (end == i + 1) {
      out += replacement[i++];
      continue;
    }
    append_group(group_named(replacement.substr(i + 1, end - i - 1)));
    i = end;
  }
  return out;
}

// With seek ", " and replacement "—", the sentence "We met, briefly, at noon." becomes "We
// met—briefly, at noon."; the em-dash pattern flags the second and not the first, so they return
// as bad and good.
MinedExample corpus_example_pair(const std::vector<CorpusFile>& corpus, std::string_view seek_pattern,
                                 std::string_view replacement, const core::Regex& candidate,
                                 const MinedExample& fallback) {
  const core::Regex seek = core::Regex::compile_fixed(seek_pattern, "static seek regex");
  for (const CorpusFile& file : corpus) {
    const core::TextModel model = core::segment_text(file.text, file.kind == "markdown");
    for (const core::Block& block : model.blocks()) {
      for (const core::Sentence& sentence : block.sentences) {
        if (sentence.starts_with_citation) continue;
        const std::string_view s = core::trim_white_space(core::span_text({sentence.start, sentence.end}, file.text));
        if (s.size() < 20 || s.size() > 160 || s.find('\n') != std::string_view::npos) continue;
        if (candidate.is_match(s)) continue;
        const auto found = seek.captures(s);
        if (!found) continue;
        const core::Match& whole = *found->groups[0];
        std::string bad(s.substr(0, whole.start));
        bad += expand_replacement(replacement, seek, *found, s);
        bad += s.substr(whole.end);
        // The rewrite alone is no proof that the rule fires. If it does not, the pair would
        // illustrate nothing, and the search moves on to the next sentence.
        if (candidate.is_match(bad)) return {std::move(bad), std::string(s)};
      }
    }
  }
  return fallback;
}

std::vector<RuleCandidate> pass_one_candidates(const std::vector<CorpusFile>& corpus, const CorpusStats& stats) {
  std::vector<RuleCandidate> candidates;
  if (stats.words < kPassOneMinWords) return candidates;
  if (stats.em_dashes == 0) {
    add_phrase_candidate(candidates, corpus, stats,
                         {"no-em-dash", "warning", "You never use em dashes", "You never use em dashes.",
                          {{.pattern = "—", .suggestion = "Substitute a comma, colon, or parentheses — whatever you would write."}},
                          ", ", "—", {"It was—frankly—wrong.", "It was, frankly, wrong."}});
  }
  if (stats.semicolons == 0) {
    add_phrase_candidate(candidates, corpus, stats,
                         {"no-semicolons", "suggestion", "You never use semicolons", "You never use semicolons.",
                          {{.pattern = ";", .suggestion = "Split into two sentences or use a comma."}}, ", ", "; ",
                          {"The motion failed; the case proceeded.", "The motion failed, and the case proceeded."}});
  }
  // The two serial-comma rules exclude each other. Each needs at least three lists one way and
  // none the other: 5 with and 1 without give neither rule, nor do 2 with and 0 without.
  if (stats.serial_without == 0 && stats.serial_with >= 3) {
    // The rewrite drops the comma: in "red, green, and blue" the match ", green, and" becomes ",
    // green and".
    add_phrase_candidate(
        candidates, corpus, stats,
        {"serial-comma-required", "suggestion", "You always use the serial (Oxford) comma",
         "List is missing your usual serial comma.",
         {{.pattern = std::string(kNoSerialCommaPattern), .suggestion = "Add the serial comma before the conjunction."}},
         ", ([^,;]{1,40}), (and|or)\\b", ", $1 $2",
         {"We reviewed the brief, the exhibits and the binder.", "We reviewed the brief, the exhibits, and the binder."}});
  } else if (stats.serial_with == 0 && stats.serial_without >= 3) {
    // The rewrite adds the comma: ", green and" becomes ", green, and".
    add_phrase_candidate(
        candidates, corpus, stats,
        {"no-serial-comma", "suggestion", "You never use the serial (Oxford) comma", "You never use the serial comma.",
         {{.pattern = "[A-Za-z][\\w'’-]*,\\s+(?:[A-Za-z][\\w'’-]*\\s+){0,3}[A-Za-z][\\w'’-]*,\\s+(?:and|or)\\b",
           .suggestion = "Drop the comma before the conjunction."}},
         ", ([^,;]{1,40}) (and|or)\\b", ", $1, $2",
         {"We reviewed the brief, the exhibits, and the binder.", "We reviewed the brief, the exhibits and the binder."}});
  }
  for (std::size_t i = 0; i < kFormalTermCount; ++i) {
    // term_counts and formal_terms() share the index, so both must list the terms in the same
    // order.
    if (stats.term_counts[i] != 0) continue;
    const FormalTerm& term = formal_terms()[i];
    add_phrase_candidate(candidates, corpus, stats,
                         {std::string(term.id), "warning", without_trailing_periods(term.description), std::nullopt,
                          term_rule_patterns(term), std::string(term.seek), std::string(term.replacement),
                          {std::string(term.bad), std::string(term.good)}});
  }
  if (stats.sentences >= 30) add_sentence_length(candidates, stats);
  return candidates;
}

// Tests the same floor as pass_one_candidates, so the skip line appears exactly when that function
// returns early.
std::vector<std::string> pass_one_report(const CorpusStats& stats) {
  std::vector<std::string> lines{fmt::format("Pass 1 (local statistics): {} file{}, ~{} words, {} sentences",
                                             stats.files, plural(stats.files), stats.words, stats.sentences)};
  if (stats.words < kPassOneMinWords) {
    lines.push_back(fmt::format(
        "  corpus is under {} words — too small for \"never does X\" statistics; skipping pass-1 candidates",
        kPassOneMinWords));
  }
  return lines;
}

}  // namespace quorvel::learn
