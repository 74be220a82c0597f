/*
 * Tests the statistical rules from their settings to the findings they report. Rules written as
 * text are built into an engine, walked over a segmented document the way dispatch would do it,
 * and compared with the expected messages and byte spans. The numbers behind document-wide
 * findings are also checked directly, without an engine, so a wrong value can be told from a wrong
 * message. One test goes through the real dispatch, since the local walk only imitates it. The
 * last tests skip rule text and fill in definitions by hand, to reach build errors and defaults
 * one at a time.
 */
#include "core/engines/statistical.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/engines/statistical_metrics.h"
#include "core/scoring.h"
#include "core/segment.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rule_from;
using testing::rules_from;

// Spans are byte offsets into the UTF-8 text, so a curly quotation mark takes three and an
// accented capital such as É two.
EngineFinding found(std::string message, Span span) {
  return EngineFinding{.message = std::move(message), .span = span};
}

// One sentence per length, each opening with its own word and filled with
// "word": {2, 3} gives "Alpha word. Bravo word word."
std::string sentences_of(const std::vector<int>& lengths) {
  // Ten different openers keep neighbouring sentences from sharing one, even where the list wraps
  // from Juliet to Alpha. Tests that want a repeated opener put it in front of this text.
  static const std::vector<std::string> kOpeners = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                                                    "Foxtrot", "Golf", "Hotel", "India", "Juliet"};
  std::string out;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Spaces go between sentences and not around them, so the first sentence starts at offset 0
    // and spans can be worked out by hand.
    if (i > 0) out += " ";
    out += kOpeners[i % kOpeners.size()];
    // Starts at 1 because the opener is already a word. A length of 0 would therefore still give a
    // sentence of one word.
    for (int w = 1; w < lengths[i]; ++w) out += " word";
    out += ".";
  }
  return out;
}

// `count` words in one sentence: "Word word word."
std::string words(std::size_t count) {
  std::string out = count > 0 ? "Word" : "";
  for (std::size_t i = 1; i < count; ++i) out += " word";
  return out + ".";
}

// Decides by block kind alone. Headings pass under the text scope but not under prose, a
// difference the span tests further down depend on. Citation sentences are dropped separately, in
// the walk.
bool admits(Scope scope, const Block& block) {
  switch (scope) {
    case Scope::Prose: return block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem;
    case Scope::Text: return block.kind != BlockKind::Code;
    case Scope::All: return true;
  }
  // Every enumerator returns above; this covers a value outside them and gives each path a result.
  return false;
}

// Walks the rule's statistical engine over the document as dispatch calls it:
// each admitted block before its admitted sentences, then the document step.
std::vector<EngineFinding> walk(const RuleEntry& entry, std::string_view text, bool markdown = false,
                                std::optional<double> threshold = std::nullopt) {
  auto engine = build_statistical_engine(entry.rule, entry.def, entry.rule.source_path);
  EXPECT_TRUE(engine) << (engine ? "" : display_load_error(engine.error()));
  const TextModel model = segment_text(text, markdown);
  // The threshold goes in through the context and not through the rule, so one built rule can be
  // tried with and without an override. The word count covers the model, whatever the rule's
  // scope.
  EngineContext context{.text = text, .word_count = count_words(text, model), .threshold = threshold};
  // An engine is called just for the steps it asks for, so a wrong flag shows up here as a missing
  // finding.
  const GranularityFlags flags = (*engine)->granularity();
  const Scope scope = entry.rule.scope;
  for (const Block& block : model.blocks()) {
    if (!admits(scope, block)) continue;
    // This is the one engine call between the last sentence of a block and the first of the next,
    // so a metric that follows a run across sentences can learn here that the block has changed.
    if (flags.paragraph) (*engine)->check_paragraph(block, context);
    for (const Sentence& sentence : block.sentences) {
      // Citation sentences are held back from prose rules alone; text and all rules see them.
      if (flags.sentence && !(scope == Scope::Prose && sentence.starts_with_citation)) {
        (*engine)->check_sentence(sentence, context);
      }
    }
  }
  // Receives the complete model and not just the admitted blocks. Scope limits where a document
  // finding may be placed, not which sentences its value is computed from.
  if (flags.document) (*engine)->finish(model, context);
  // Moved explicitly, because returning a member of a local object would otherwise copy it.
  return std::move(context.findings);
}

// Leaves out threshold and direction, which sentence-level metrics do not require. The params are
// an inline map such as "{max_words: 5}".
std::string sentence_rule(std::string_view metric, std::string_view params) {
  return "id: s\nengine: statistical\nmetric: " + std::string(metric) + "\nparams: " + std::string(params) + "\n";
}

// The default scope is text, which lets a finding land on a heading; tests about prose pass the
// scope themselves.
std::string document_rule(std::string_view metric, double threshold, std::string_view direction,
                          std::string_view scope = "text") {
  // With "{}" fmt prints the shortest form that reads back as the same double, so a limit of 5.25
  // arrives exactly and the equality cases hold.
  return "id: s\nengine: statistical\nscope: " + std::string(scope) + "\nmetric: " + std::string(metric) +
         "\nthreshold: " + fmt::format("{}", threshold) + "\ndirection: " + std::string(direction) + "\n";
}

struct StatCase {
  const char* name;
  std::string rule;
  std::string text;
  bool markdown = false;
  // The override for the run, separate from any threshold in the rule text. Left empty, the rule's
  // own limit applies.
  std::optional<double> threshold;
  // Left empty, the case states that nothing may be reported.
  std::vector<EngineFinding> expected;
};

void run_cases(const std::vector<StatCase>& cases) {
  for (const StatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the full list in order, so extra findings and swapped ones fail as well.
    EXPECT_EQ(walk(rule_from(c.rule), c.text, c.markdown, c.threshold), c.expected);
  }
}

// The limit is the largest length allowed: with 5, a sentence of 5 words passes and one of 6 is
// reported. It is compared as a double and not rounded, so 5.5 gives the same result. An override
// of 2 takes the place of the 5, which is why even the sentence of 3 words is reported there.
TEST(StatisticalEngine, SentenceLength) {
  const std::string five = sentence_rule("sentence-length", "{max_words: 5}");
  run_cases({
      {.name = "a sentence of exactly the limit passes; one more word is reported",
       .rule = five,
       .text = words(5) + " " + words(6),
       .expected = {found("Sentence is 6 words; consider shortening it.", {26, 56})}},
      {.name = "numbers count as words, punctuation does not",
       .rule = five,
       .text = "1 2 3, 4 5 6!",
       .expected = {found("Sentence is 6 words; consider shortening it.", {0, 13})}},
      {.name = "a fractional limit compares as a number",
       .rule = sentence_rule("sentence-length", "{max_words: 5.5}"),
       .text = words(5) + " " + words(6),
       .expected = {found("Sentence is 6 words; consider shortening it.", {26, 56})}},
      {.name = "the default limit is 45",
       .rule = "id: s\nengine: statistical\nmetric: sentence-length\n",
       .text = words(45) + " " + words(46),
       .expected = {found("Sentence is 46 words; consider shortening it.", {226, 456})}},
      {.name = "a threshold override replaces the limit",
       .rule = five,
       .text = words(3) + " " + words(6),
       .threshold = 2,
       .expected = {found("Sentence is 3 words; consider shortening it.", {0, 15}),
                    found("Sentence is 6 words; consider shortening it.", {16, 46})}},
  });
}

// A finding is placed on the sentence that completes the run, and counting then starts again from
// nothing. Six sentences with a run length of 3 thus give two findings, on the third and the
// sixth, while four give one. The opener is compared and quoted in lower case.
TEST(StatisticalEngine, RepetitiveOpeners) {
  const std::string three = sentence_rule("repetitive-openers", "{run_length: 3}");
  // The quoted sentence takes 12 bytes, six of them in the curly marks. With "The a. " before it
  // and a space after it, "THE c." starts at 7 + 12 + 1 = 20.
  const std::string the_run = "The a. “the b.” THE c. The d.";
  run_cases({
      {.name = "the third sentence of a run is reported, lower-cased; the fourth starts afresh",
       .rule = three,
       .text = the_run,
       .expected = {found("Three consecutive sentences begin with “the”.", {20, 26})}},
      {.name = "a run restarts after a report",
       .rule = three,
       .text = "The a. The b. The c. The d. The e. The f.",
       .expected = {found("Three consecutive sentences begin with “the”.", {14, 20}),
                    found("Three consecutive sentences begin with “the”.", {35, 41})}},
      {.name = "a block boundary ends the run",
       .rule = three,
       .text = "The a. The b.\n\nThe c."},
      {.name = "a sentence without a word ends the run",
       .rule = three,
       .text = "The a. The b. 42. The c."},
      {.name = "the first word token counts, past numbers and quotation marks",
       .rule = three,
       .text = "42 lawyers came. \"Lawyers\" left. Lawyers stayed.",
       .expected = {found("Three consecutive sentences begin with “lawyers”.", {33, 48})}},
      {.name = "the threshold override does not reach the run length",
       .rule = three,
       .text = the_run,
       .threshold = 100,
       .expected = {found("Three consecutive sentences begin with “the”.", {20, 26})}},
      {.name = "a run length of 2 is written as a word",
       .rule = sentence_rule("repetitive-openers", "{run_length: 2}"),
       .text = "So a. So b.",
       .expected = {found("Two consecutive sentences begin with “so”.", {6, 11})}},
      {.name = "a run length of 1 is written in digits",
       .rule = sentence_rule("repetitive-openers", "{run_length: 1}"),
       .text = "So a.",
       .expected = {found("1 consecutive sentences begin with “so”.", {0, 5})}},
      {.name = "a non-ASCII opener is lower-cased in full",
       .rule = sentence_rule("repetitive-openers", "{run_length: 2}"),
       .text = "ÉTÉ a. Été b.",
       .expected = {found("Two consecutive sentences begin with “été”.", {9, 17})}},
  });
}

TEST(StatisticalEngine, RunLengthWords) {
  // Words are used from 2 to 10 and digits on either side. The 1 stays a digit although it is
  // small, and 0 and 11 mark the two edges.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {1, "1"}, {2, "Two"}, {3, "Three"}, {4, "Four"}, {5, "Five"}, {6, "Six"},
      {7, "Seven"}, {8, "Eight"}, {9, "Nine"}, {10, "Ten"}, {11, "11"}, {0, "0"}};
  for (const auto& [count, word] : cases) EXPECT_EQ(run_length_word(count), word) << count;
}

struct MetricCase {
  const char* name;
  Metric metric;
  std::string text;
  bool markdown = false;
  // Empty means that the document offers too little to compute the metric, which is different from
  // a computed value of 0.0.
  std::optional<double> expected;
};

// Each text sits on or next to a minimum: eight sentences for variance, fifty words for triads.
// Rates are per 1000 words, so one hit in 50 words is 20. An opener density divides by the pairs
// compared: nine sentences make 8 pairs, and one equal pair gives 0.125. With a sentence on each
// side of a block break there are no pairs at all, and so no value.
TEST(StatisticalMetrics, DocumentValues) {
  // The mean is 4.5 and the squared deviations add up to 42, so the population variance is 42 / 8
  // = 5.25. The products of neighbouring deviations add up to 26.25, and 26.25 / 42 = 0.625 is the
  // autocorrelation.
  const std::string one_to_eight = sentences_of({1, 2, 3, 4, 5, 6, 7, 8});
  // Seven words, so words(43) fills the text to exactly 50 and words(42) leaves it one short.
  const std::string triad = "The rule is clear, simple, and fair.";
  const std::vector<MetricCase> cases = {
      {"population variance", Metric::SentenceLengthVariance, one_to_eight, false, 5.25},
      {"seven sentences are too few", Metric::SentenceLengthVariance, sentences_of({1, 2, 3, 4, 5, 6, 7})},
      {"equal lengths have variance 0", Metric::SentenceLengthVariance, sentences_of({3, 3, 3, 3, 3, 3, 3, 3}),
       false, 0.0},
      {"a heading counts as a sentence", Metric::SentenceLengthVariance,
       "# Title word\n\n" + sentences_of({2, 2, 2, 2, 2, 2, 2}), true, 0.0},
      {"lag-1 autocorrelation", Metric::CadenceAutocorrelation, one_to_eight, false, 0.625},
      {"no autocorrelation without spread", Metric::CadenceAutocorrelation,
       sentences_of({3, 3, 3, 3, 3, 3, 3, 3})},
      {"one equal pair out of eight", Metric::RepeatedOpenerDensity,
       "So a. So b. " + sentences_of({2, 2, 2, 2, 2, 2, 2}), false, 0.125},
      {"a wordless sentence drops out and its neighbours pair", Metric::RepeatedOpenerDensity,
       "So a. 42. So b. " + sentences_of({2, 2, 2, 2, 2, 2}), false, 1.0 / 7.0},
      {"pairs never cross a block", Metric::RepeatedOpenerDensity,
       "So a.\n\nSo b.\n\nSo c.\n\nSo d.\n\nSo e.\n\nSo f.\n\nSo g.\n\nSo h."},
      {"one triad in 50 words", Metric::TriadDensity, triad + " " + words(43), false, 20.0},
      {"49 words are too few", Metric::TriadDensity, triad + " " + words(42)},
      {"a triad split across sentences is not counted", Metric::TriadDensity,
       "The rule is clear, simple. And fair, and just. " + words(41), false, 0.0},
      {"a triad's \"and\" in any case counts", Metric::TriadDensity,
       "The rule is CLEAR, SIMPLE, AND FAIR. " + words(43), false, 20.0},
      {"a sentence with one comma holds no triad", Metric::TriadDensity,
       "The rule is clear, simple and fair and just. " + words(41), false, 0.0},
      {"a triad in a code block is never counted", Metric::TriadDensity,
       words(50) + "\n\n```\nclear, simple, and fair\n```\n", true, 0.0},
      {"lower-case pairs count, a capitalised word does not", Metric::PairedAdjectiveRate,
       "It was quick and easy. Quick and easy it was not. " + words(39), false, 20.0},
  };
  for (const MetricCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TextModel model = segment_text(c.text, c.markdown);
    const std::optional<double> value = compute_metric(c.metric, c.text, model);
    // Fatal, so that a value missing on one side is reported as such and the comparison below has
    // two values to read.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      // Allows the last few bits to differ, which a value such as 1.0 / 7.0 may need.
      EXPECT_DOUBLE_EQ(*value, *c.expected);
    }
  }
}

// ASCII sentences are counted with expressions of PCRE2's own \w and \s; a
// trailing no-break space sends the same sentence through the Unicode ones,
// and cannot change what they match.
TEST(StatisticalMetrics, AsciiSentencesCountAsTheUnicodeExpressionsDo) {
  // Plain examples with a known count of 1 come first, because the random comparison would also
  // pass if both sides counted nothing.
  EXPECT_EQ(triad_count("The rule is clear, simple, and fair."), 1u);
  EXPECT_EQ(adjective_pair_count("It was quick and easy."), 1u);
  // Hides the words() helper inside this test. The list stresses the edges of \w and \s:
  // underscores and digits belong to words, hyphens and apostrophes do not, and the vertical tab
  // and carriage return count as space.
  const char* words[] = {"The",  "rule", "is",  "clear", "simple", "and",  "AND",   "And",  "fair", "k_9",
                         "2024", ",",    ", ",  "-",     "don't",  "well-", "x-y", "\t",   "\x0b", "\r",
                         "ab",   "abc",  "Ab", "'",     ".",      "(a)",  "_",     "  ",   "or",   "K"};
  // The raw generator is reduced with % and no distribution is used, so the same sentences come up
  // with every standard library.
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    std::string sentence;
    const int length = static_cast<int>(random() % 30);
    for (int w = 0; w < length; ++w) {
      sentence += words[random() % std::size(words)];
      // About one piece in four is glued to the next, which yields things like "and,fair" and
      // moves word boundaries to unusual places.
      if (random() % 4 != 0) sentence += ' ';
    }
    SCOPED_TRACE(sentence);
    const std::string unicode = sentence + "\u00a0";
    EXPECT_EQ(triad_count(sentence), triad_count(unicode));
    EXPECT_EQ(adjective_pair_count(sentence), adjective_pair_count(unicode));
  }
}

// A rule with direction below reports values under its limit, and the message then says that
// typical prose sits above it; direction above is the mirror image. Both comparisons are strict.
// 5.25 is exact in binary, so a limit of 5.25 is truly equal and reports nothing either way.
// Figures have two decimals: 0.625 is an exact tie and goes to the even 0.62, while 2.675 is
// stored slightly lower and prints as 2.67.
TEST(StatisticalEngine, DocumentFindings) {
  const std::string one_to_eight = sentences_of({1, 2, 3, 4, 5, 6, 7, 8});
  // The finding concerns the whole document, but it needs a place, and that is the first sentence
  // the rule's scope admits.
  const Span first{0, 6};  // "Alpha."
  run_cases({
      {.name = "a value below the limit, with the limit printed to two places",
       .rule = document_rule("sentence-length-variance", 105, "below"),
       .text = one_to_eight,
       .expected = {found("Sentence-length variance is 5.25 across the document; human legal prose typically "
                          "sits above 105.00.",
                          first)}},
      {.name = "values round as their binary form does: 0.625 prints as 0.62",
       .rule = document_rule("cadence-autocorrelation", 0.5, "above"),
       .text = one_to_eight,
       .expected = {found("Sentence-cadence autocorrelation is 0.62 across the document; human legal prose "
                          "typically sits below 0.50.",
                          first)}},
      {.name = "the override is the limit, and is shown: 2.675 prints as 2.67",
       .rule = document_rule("sentence-length-variance", 1, "below"),
       .text = one_to_eight,
       .threshold = 2.675,
       .expected = {}},
      {.name = "an override that puts the value on the wrong side",
       .rule = document_rule("sentence-length-variance", 1, "above"),
       .text = one_to_eight,
       .threshold = 2.675,
       .expected = {found("Sentence-length variance is 5.25 across the document; human legal prose typically "
                          "sits below 2.67.",
                          first)}},
      {.name = "equality is not reported above", .rule = document_rule("sentence-length-variance", 5.25, "above"),
       .text = one_to_eight},
      {.name = "equality is not reported below", .rule = document_rule("sentence-length-variance", 5.25, "below"),
       .text = one_to_eight},
      {.name = "0.125 prints as 0.12",
       .rule = document_rule("repeated-opener-density", 0.1, "above"),
       .text = "So a. So b. " + sentences_of({2, 2, 2, 2, 2, 2, 2}),
       .expected = {found("Repeated-opener rate is 0.12 across the document; human legal prose typically sits "
                          "below 0.10.",
                          {0, 5})}},
      {.name = "rates per 1000 words",
       .rule = document_rule("triad-density", 2, "above"),
       .text = "The rule is clear, simple, and fair. " + words(43),
       .expected = {found("Triad density (per 1000 words) is 20.00 across the document; human legal prose "
                          "typically sits below 2.00.",
                          {0, 36})}},
      {.name = "paired words",
       .rule = document_rule("paired-adjective-rate", 30, "below"),
       .text = "It was quick and easy. " + words(45),
       .expected = {found("Paired-conjunction rate (per 1000 words) is 20.00 across the document; human legal "
                          "prose typically sits above 30.00.",
                          {0, 22})}},
      {.name = "a document too small for the metric gives nothing",
       .rule = document_rule("sentence-length-variance", 105, "below"),
       .text = sentences_of({1, 2, 3})},
      {.name = "a text rule's span is the first sentence, even a heading's",
       .rule = document_rule("sentence-length-variance", 105, "below"),
       .text = "# Title\n\n" + one_to_eight,
       .markdown = true,
       .expected = {found("Sentence-length variance is 5.88 across the document; human legal prose typically "
                          "sits above 105.00.",
                          {2, 7})}},
  });
}

// A prose rule's finding is kept by dispatch only inside a non-citation
// sentence of a paragraph or list item, so the span is the first such sentence
// rather than the document's first.
TEST(StatisticalEngine, DocumentSpanIsTheFirstSentenceInScope) {
  // Alone these lengths have variance 5.25. The one-word heading still counts although prose
  // excludes it, and lengths 1 and 1 to 8 give 5.88. The citation counts as nine words, because
  // "F.3d" breaks into F, 3 and d, and gives 6.67. The span moves past both of them all the same.
  const std::string one_to_eight = sentences_of({1, 2, 3, 4, 5, 6, 7, 8});
  // A string variable cannot be checked as a format at compile time, so fmt::runtime is needed
  // where it is filled in. The placeholder takes the value as already rounded text.
  const std::string message =
      "Sentence-length variance is {} across the document; human legal prose typically sits above 105.00.";
  run_cases({
      {.name = "past a heading",
       .rule = document_rule("sentence-length-variance", 105, "below", "prose"),
       .text = "# Title\n\n" + one_to_eight,
       .markdown = true,
       .expected = {found(fmt::format(fmt::runtime(message), "5.88"), {9, 15})}},
      {.name = "past a citation sentence",
       .rule = document_rule("sentence-length-variance", 105, "below", "prose"),
       .text = "See Smith v. Jones, 123 F.3d 456. " + one_to_eight,
       .expected = {found(fmt::format(fmt::runtime(message), "6.67"), {34, 40})}},
      {.name = "no sentence in scope, no finding",
       .rule = document_rule("sentence-length-variance", 105, "below", "prose"),
       .text = "# " + sentences_of({1, 2, 3, 4, 5, 6, 7, 8}),
       .markdown = true},
  });
}

// Uses the real dispatch in place of the local walk. Were the span put on the heading, the prose
// rule's finding would be dropped there and the list would be empty.
TEST(StatisticalEngine, ProseFindingSurvivesDispatchInADocumentOpeningWithAHeading) {
  const RuleRegistry registry =
      rules_from({document_rule("sentence-length-variance", 105, "below", "prose")});
  const std::string text = "# Title\n\n" + sentences_of({1, 2, 3, 4, 5, 6, 7, 8});
  const TextModel model = segment_text(text, true);
  LintOptions options;
  std::vector<Finding> findings = run_engines(text, model, build_engines(registry, options), options, registry);
  ASSERT_EQ(findings.size(), 1U);
  // The heading and its blank line take nine bytes, so this is "Alpha.", the first sentence of the
  // paragraph.
  EXPECT_EQ(findings[0].span, (Span{9, 15}));
  EXPECT_EQ(findings[0].weight, std::nullopt);
  EXPECT_EQ(findings[0].fix, std::nullopt);

  // Overrides are keyed by the full id, "t/s", and not by the bare "s" of the rule text. The
  // variance of 5.88 is below 105 but not below 4, so the same document now gives nothing.
  options.thresholds = std::map<std::string, double>{{"t/s", 4}};
  // The engines are built again from the changed options.
  findings = run_engines(text, model, build_engines(registry, options), options, registry);
  EXPECT_TRUE(findings.empty());
}

struct BuildErrorCase {
  const char* name;
  // Set as a value and not parsed from text, so that NaN, infinity and absent fields reach the
  // builder exactly as given.
  RuleDef def;
  RuleLoadError expected;
};

// A definition with every field a document metric needs. Each test then removes or spoils what it
// is about, so the error can be traced to that change.
RuleDef statistical_def(std::string metric) {
  return RuleDef{.id = "s", .engine = "statistical", .threshold = 1, .metric = std::move(metric),
                 .direction = "above"};
}

// The builder returns one error, the first it meets. Definitions with two faults fix the order:
// run_length comes before max_words, and threshold before direction.
TEST(StatisticalEngine, BuildErrorsInOrder) {
  RuleDef no_metric = statistical_def("x");
  no_metric.metric.reset();
  // Differs from a known metric in its capitals alone, which shows that names are matched by case.
  RuleDef unknown = statistical_def("Sentence-Length");
  RuleDef short_limit = statistical_def("sentence-length");
  // Both values are invalid, yet just the one for run_length is expected.
  short_limit.params = std::map<std::string, double>{{"max_words", 0}, {"run_length", 0.5}};
  RuleDef nan_limit = statistical_def("sentence-length");
  nan_limit.params = std::map<std::string, double>{{"max_words", std::nan("")}};
  RuleDef fractional_run = statistical_def("repetitive-openers");
  fractional_run.params = std::map<std::string, double>{{"run_length", 2.5}};
  RuleDef zero_run = statistical_def("sentence-length-variance");
  // The variance has no use for a run length, but a bad one is refused all the same.
  zero_run.params = std::map<std::string, double>{{"run_length", 0}};
  RuleDef no_threshold = statistical_def("triad-density");
  // Threshold and direction are both removed; the expected error names the threshold.
  no_threshold.threshold.reset();
  no_threshold.direction.reset();
  RuleDef infinite = statistical_def("triad-density");
  infinite.threshold = std::numeric_limits<double>::infinity();
  RuleDef no_direction = statistical_def("triad-density");
  no_direction.direction.reset();
  RuleDef bad_direction = statistical_def("triad-density");
  bad_direction.direction = "Up";
  const std::vector<BuildErrorCase> cases = {
      {"no metric", no_metric, RuleLoadError::missing_field("s.md", "metric")},
      {"an unknown metric, quoted", unknown,
       RuleLoadError::invalid("s.md", "metric",
                              "\"Sentence-Length\" is not a known metric — use sentence-length, repetitive-openers, "
                              "sentence-length-variance, cadence-autocorrelation, repeated-opener-density, "
                              "triad-density, or paired-adjective-rate")},
      {"run_length checked before max_words", short_limit,
       RuleLoadError::invalid("s.md", "params.run_length",
                              "0.5 is not a valid run length — use a whole number of at least 1")},
      {"max_words not a number", nan_limit,
       RuleLoadError::invalid("s.md", "params.max_words",
                              "NaN is not a valid sentence length — use a positive number of words like 45")},
      {"a fractional run length", fractional_run,
       RuleLoadError::invalid("s.md", "params.run_length",
                              "2.5 is not a valid run length — use a whole number of at least 1")},
      {"params are checked for document metrics too", zero_run,
       RuleLoadError::invalid("s.md", "params.run_length",
                              "0 is not a valid run length — use a whole number of at least 1")},
      {"no threshold", no_threshold, RuleLoadError::missing_field("s.md", "threshold")},
      {"an infinite threshold", infinite,
       RuleLoadError::invalid("s.md", "threshold", "inf is not a valid threshold — use a finite number")},
      {"no direction", no_direction, RuleLoadError::missing_field("s.md", "direction")},
      {"an unknown direction, quoted", bad_direction,
       RuleLoadError::invalid("s.md", "direction", "\"Up\" is not a direction — use above or below")},
  };
  for (const BuildErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The path in the error is the one passed as the last argument; the rule's id does not appear
    // in it.
    auto built = build_statistical_engine(Rule{.id = "t/s"}, c.def, "s.md");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.expected);
  }
}

TEST(StatisticalEngine, BuildSettingsAndGranularity) {
  RuleDef sentence = statistical_def("sentence-length");
  sentence.threshold.reset();
  sentence.direction.reset();  // a sentence-level metric takes none
  // Both are accepted: the word limit may be fractional, and 1e30 is a whole number, though far
  // too large for 64 bits.
  sentence.params = std::map<std::string, double>{{"max_words", 45.5}, {"run_length", 1e30}};
  auto built = build_statistical_engine(Rule{.id = "t/s"}, sentence, "s.md");
  ASSERT_TRUE(built);
  // The builder returns the engine through a more general type, so the cast is needed to read its
  // settings.
  const auto& engine = static_cast<const StatisticalEngine&>(**built);
  EXPECT_EQ(engine.settings().max_words, 45.5);
  // A 64-bit count ends near 1.8e19 and converting a larger double to it is undefined, so the
  // value must be held at the maximum.
  EXPECT_EQ(engine.settings().run_length, std::numeric_limits<std::uint64_t>::max());
  // Absent threshold and direction leave 0 and Above in the settings.
  EXPECT_EQ(engine.settings().threshold, 0);
  EXPECT_EQ(engine.settings().direction, Direction::Above);
  EXPECT_EQ(engine.granularity(), (GranularityFlags{.sentence = true, .paragraph = true}));

  RuleDef document = statistical_def("paired-adjective-rate");
  document.direction = "below";
  document.params = std::map<std::string, double>{};  // empty: no checks, defaults
  // Replaces the engine that the reference above points to, so that reference must not be used
  // from here on.
  built = build_statistical_engine(Rule{.id = "t/s"}, document, "s.md");
  ASSERT_TRUE(built);
  const auto& doc_engine = static_cast<const StatisticalEngine&>(**built);
  EXPECT_EQ(doc_engine.settings().metric, Metric::PairedAdjectiveRate);
  EXPECT_EQ(doc_engine.settings().direction, Direction::Below);
  // The default, since the empty map supplies no run length.
  EXPECT_EQ(doc_engine.settings().run_length, 3U);
  // A document metric asks for the final step alone; the sentence and paragraph flags stay false,
  // and the walk makes no other call.
  EXPECT_EQ(doc_engine.granularity(), (GranularityFlags{.document = true}));
}

}  // namespace
}  // namespace quorvel::core
