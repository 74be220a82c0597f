/*
 * Checks the local statistics pass, from counting a corpus to the rule candidates drawn from the
 * counts. count_corpus fills a CorpusStats, which pass_one_report turns into report lines and
 * pass_one_candidates, together with the corpus, into rules. The tests build corpora in memory and
 * place them just on either side of each limit. The last tests cover the helpers that round
 * numbers and make a bad and good example pair out of the user's own sentences.
 */
#include "learn/pass_one.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learn/corpus_stats.h"
#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

using testing::corpus_file;
using testing::repeat_sentence;

// Six words that make no candidate of their own.
constexpr const char* kFiller = "Plain words fill this line well.";

// Keeps the order of the candidates, so a test can check the order as well as the set.
std::vector<std::string> ids(const std::vector<RuleCandidate>& candidates) {
  std::vector<std::string> out;
  for (const RuleCandidate& c : candidates) out.push_back(c.id);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Puts one of each countable thing into two small files, with near misses beside them, so that
// each counter has a single right value.
TEST(CountCorpus, CountsWordsPunctuationListsAndTerms) {
  const std::vector<CorpusFile> corpus = {
      corpus_file("a.txt",
                  "We met Ann, Bob, and Cy. We met Di, Ed and Flo; then — and – left.\n\n"
                  "Utilize it. We utilize and utilized it in order to win."),
      corpus_file("b.md", "# Heading here\n\n3 Dogs bark.\n\n!!! ...\n", "markdown"),
  };
  const CorpusStats stats = count_corpus(corpus);
  EXPECT_EQ(stats.files, 2U);
  // Words are pieces between whitespace, so the two dashes, the "#" and the two marks-only pieces
  // count as well: 28 in a.txt and 8 in b.md.
  EXPECT_EQ(stats.words, 36U);
  EXPECT_EQ(stats.em_dashes, 1U);
  EXPECT_EQ(stats.en_dashes, 1U);
  EXPECT_EQ(stats.semicolons, 1U);
  // "Ann, Bob, and Cy" has the comma before "and"; "Di, Ed and Flo" does not.
  EXPECT_EQ(stats.serial_with, 1U);
  EXPECT_EQ(stats.serial_without, 1U);
  // Case-sensitive: the capitalised "Utilize" is not counted.
  EXPECT_EQ(stats.term_counts, (std::array<std::uint64_t, 6>{2, 1, 0, 0, 0, 0}));
  // Returns the terms whose count is zero, in the fixed order of the array. The first slot got its
  // 2 from "utilize" and "utilized", so inflected forms count too.
  EXPECT_EQ(formal_terms_never_used(stats.term_counts),
            (std::vector<std::string>{"prior to", "subsequent to", "commence", "endeavor"}));
  // Sentences: 2 + 2 in a.txt, the heading and "3 Dogs bark." in b.md; "!!! ..." has no word.
  EXPECT_EQ(stats.sentences, 6U);
  EXPECT_EQ(stats.longest_sentence, 9U);  // dashes are no words
  EXPECT_EQ(stats.openers[0], (std::pair<std::string, std::uint64_t>{"we", 3}));
  // The opener is the first real word in lower case: "3 Dogs bark." opens with "dogs", not with
  // the number.
  EXPECT_TRUE(std::count(stats.openers.begin(), stats.openers.end(),
                         std::pair<std::string, std::uint64_t>{"dogs", 1}) == 1);
}

TEST(CountCorpus, OrdersOpenersByCountThenTextAndKeepsFive) {
  std::string text;
  for (const char* opener : {"We", "The", "A", "The", "We", "The", "We", "Zed", "Yes", "Xu", "We", "A", "The", "Ab"}) {
    text += std::string(opener) + " said so.\n\n";
  }
  const CorpusStats stats = count_corpus({corpus_file("a.txt", text)});
  // "the" and "we" both occur four times, so the alphabet decides. Of the four openers used once,
  // "ab" and "xu" fill the last two places, and "yes" and "zed" fall off.
  EXPECT_EQ(format_openers(stats.openers),
            (std::vector<std::string>{"\"the\" (4)", "\"we\" (4)", "\"a\" (2)", "\"ab\" (1)", "\"xu\" (1)"}));
}

TEST(CountCorpus, PunctuationOnlyHasNoSentences) {
  const CorpusStats stats = count_corpus({corpus_file("a.txt", "!!! ... ;;")});
  // The three pieces count as words, yet none makes a sentence. The mean is then 0 and not the
  // result of a division by zero.
  EXPECT_EQ(stats.words, 3U);
  EXPECT_EQ(stats.sentences, 0U);
  EXPECT_EQ(stats.longest_sentence, 0U);
  EXPECT_EQ(stats.mean_sentence, 0);
  EXPECT_TRUE(stats.openers.empty());
}

TEST(PassOne, NeedsThreeHundredWords) {
  // Fifty sentences of six words make 300; cutting the first word leaves 299 without changing the
  // number of sentences.
  const std::string just_under = repeat_sentence(kFiller, 50).substr(std::string("Plain ").size());
  const CorpusStats small = count_corpus({corpus_file("a.txt", just_under)});
  EXPECT_EQ(small.words, 299U);
  EXPECT_TRUE(pass_one_candidates({corpus_file("a.txt", just_under)}, small).empty());
  EXPECT_EQ(pass_one_report(small),
            (std::vector<std::string>{
                "Pass 1 (local statistics): 1 file, ~299 words, 50 sentences",
                "  corpus is under 300 words — too small for \"never does X\" statistics; skipping pass-1 candidates"}));

  // Each file has only 150 words, so the limit applies to the corpus as a whole, and exactly 300
  // is enough.
  const std::vector<CorpusFile> enough = {corpus_file("a.txt", repeat_sentence(kFiller, 25)),
                                          corpus_file("b.txt", repeat_sentence(kFiller, 25))};
  const CorpusStats stats = count_corpus(enough);
  EXPECT_EQ(pass_one_report(stats),
            std::vector<std::string>{"Pass 1 (local statistics): 2 files, ~300 words, 50 sentences"});
  EXPECT_EQ(ids(pass_one_candidates(enough, stats)),
            (std::vector<std::string>{"no-em-dash", "no-semicolons", "no-utilize", "no-in-order-to", "no-prior-to",
                                      "no-subsequent-to", "no-commence", "no-endeavor", "sentence-length"}));
}

// Adds one feature to a neutral text and checks which candidates appear or vanish.
TEST(PassOne, EachCandidateAppearsOnlyOnItsSideOfTheThreshold) {
  const std::string with = "We met Ann, Bob, and Cy.";
  const std::string without = "We met Ann, Bob and Cy.";
  struct Case {
    const char* name;
    std::string extra;
    // Fifty fillers give 300 words by themselves. The two sentence-count cases use none, since
    // their own 12-word sentences already give 348 and 360 words.
    std::size_t filler_sentences;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // A single em dash, semicolon or formal term is enough to lose the "never" rule for it, while an
  // en dash does not count as an em dash. A serial-comma rule needs three lists of one style: two
  // are too few, and one list of the other style against five also gives no rule. The
  // sentence-length rule starts at 30 sentences.
  const std::vector<Case> cases = {
      {"one em dash", "It was — wrong.", 50, {"no-semicolons"}, {"no-em-dash"}},
      {"an en dash alone", "It was – wrong.", 50, {"no-em-dash"}, {}},
      {"one semicolon", "It was; wrong.", 50, {"no-em-dash"}, {"no-semicolons"}},
      {"serial 3 and 0", repeat_sentence(with, 3), 50, {"serial-comma-required"}, {"no-serial-comma"}},
      {"serial 2 and 0", repeat_sentence(with, 2), 50, {}, {"serial-comma-required", "no-serial-comma"}},
      {"serial 0 and 3", repeat_sentence(without, 3), 50, {"no-serial-comma"}, {"serial-comma-required"}},
      {"serial 1 and 5", with + " " + repeat_sentence(without, 5), 50, {},
       {"serial-comma-required", "no-serial-comma"}},
      {"term used once", "We utilized it.", 50, {"no-prior-to"}, {"no-utilize"}},
      {"29 sentences", repeat_sentence("Plain words fill this line well and more and more and more.", 29), 0, {},
       {"sentence-length"}},
      {"30 sentences", repeat_sentence("Plain words fill this line well and more and more and more.", 30), 0,
       {"sentence-length"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CorpusFile> corpus = {corpus_file("a.txt", c.extra + " " + repeat_sentence(kFiller, c.filler_sentences))};
    const CorpusStats stats = count_corpus(corpus);
    // Below 300 words no candidate is made at all, and the checks for absent ids would then pass
    // without testing anything.
    ASSERT_GE(stats.words, 300U);
    const std::vector<std::string> made = ids(pass_one_candidates(corpus, stats));
    for (const std::string& id : c.present) EXPECT_TRUE(has(made, id)) << id;
    for (const std::string& id : c.absent) EXPECT_FALSE(has(made, id)) << id;
  }
}

TEST(PassOne, SentenceLengthThresholdFromTheLongestSentence) {
  struct Case {
    std::size_t longest;
    std::string max_words;
  };
  // The expected limits fit the longest sentence times 1.2, rounded up, but at least 30: 40 gives
  // 48, 41 gives 49.2 and so 50, and 20 gives 24 and so 30.
  for (const Case& c : std::vector<Case>{{20, "30"}, {40, "48"}, {41, "50"}}) {
    SCOPED_TRACE(c.longest);
    // The closing "end." is the last of the c.longest words, hence one repeat fewer. The 60
    // fillers of six words lift the corpus over the word and sentence minimums without ever being
    // the longest.
    std::string longest = repeat_sentence("word", c.longest - 1) + " end.";
    const std::vector<CorpusFile> corpus = {corpus_file("a.txt", longest + " " + repeat_sentence(kFiller, 60))};
    const CorpusStats stats = count_corpus(corpus);
    ASSERT_EQ(stats.longest_sentence, c.longest);
    const std::vector<RuleCandidate> made = pass_one_candidates(corpus, stats);
    ASSERT_FALSE(made.empty());
    // The sentence-length rule is the last candidate made, so back() finds it.
    const RuleCandidate& rule = made.back();
    ASSERT_EQ(rule.id, "sentence-length");
    EXPECT_EQ(rule.rule.params->at("max_words"), std::stod(c.max_words));
    EXPECT_TRUE(rule.rule.description->starts_with("Sentences longer than " + c.max_words +
                                                   " words are outside your range (your mean is "))
        << *rule.rule.description;
    // The start and the end of the description are checked separately because the mean between
    // them differs from case to case and is not pinned here.
    EXPECT_TRUE(rule.rule.description->ends_with(", your longest " + std::to_string(c.longest) +
                                                 ") (mined from your corpus: 1 file, ~" + std::to_string(stats.words) +
                                                 " words)."));
  }
}

TEST(FormatWhole, RoundsTiesToEven) {
  // Both ties go to the even neighbour, 2.5 down and 3.5 up; rounding halves up would give 3 here.
  EXPECT_EQ(format_whole(2.5), "2");
  EXPECT_EQ(format_whole(3.5), "4");
  EXPECT_EQ(format_whole(6.49), "6");
  EXPECT_EQ(format_whole(0), "0");
}

// The corpus sentence serves as the good example, and a copy with the sought text replaced becomes
// the bad one. When no sentence fits, the fallback pair comes back unchanged.
TEST(CorpusExamplePair, TakesTheFirstQualifyingSentenceOrTheFallback) {
  const core::Regex em_dash = core::Regex::compile_fixed("(?:—)", "test");
  const MinedExample fallback{"fallback bad", "fallback good"};
  struct Case {
    const char* name;
    std::vector<CorpusFile> corpus;
    MinedExample pair;
  };
  // A sentence must hold the sought text, be on one line, have at least 20 bytes and not be too
  // long (161 is refused), and must not already match the candidate pattern. In the first case
  // "Short, one." has 11 bytes and is passed over, and only the first ", " of the next sentence
  // becomes a dash. In the two-line case ", for" would match, so it is the line break that rules
  // the sentence out.
  const std::vector<Case> cases = {
      {"first qualifying sentence",
       {corpus_file("a.txt", "Short, one.\n\nThe court ruled, in fact, for us. Later, a second one came.")},
       {"The court ruled—in fact, for us.", "The court ruled, in fact, for us."}},
      {"19 bytes is too short", {corpus_file("a.txt", "Ab, cdefghijklmnop.")}, fallback},
      {"20 bytes is enough", {corpus_file("a.txt", "Ab, cdefghijklmnopq.")}, {"Ab—cdefghijklmnopq.", "Ab, cdefghijklmnopq."}},
      {"161 bytes is too long", {corpus_file("a.txt", "Ab, " + std::string(156, 'c') + ".")}, fallback},
      {"spans two lines", {corpus_file("a.txt", "The court ruled,\nin fact, for us.")}, fallback},
      {"already flagged", {corpus_file("a.txt", "The court—ruled, in fact, for us.")}, fallback},
      {"no seek match", {corpus_file("a.txt", "The court ruled for us at last.")}, fallback},
      {"later file", {corpus_file("a.txt", "Nothing to see here at all."), corpus_file("b.txt", "Then, the second file wins.")},
       {"Then—the second file wins.", "Then, the second file wins."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corpus_example_pair(c.corpus, ", ", "—", em_dash, fallback), c.pair);
  }
}

TEST(CorpusExamplePair, FillsCaptureGroupsInTheReplacement) {
  const core::Regex candidate = core::Regex::compile_fixed(std::string("(?:") + std::string(kNoSerialCommaPattern) + ")", "test");
  // $1 takes "the exhibits" and $2 takes "and", so the bad copy loses only the comma between them.
  // The candidate pattern must not match the original sentence, or the fallback "x" and "y" would
  // come back.
  const MinedExample pair = corpus_example_pair({corpus_file("a.txt", "We reviewed the brief, the exhibits, and the binder.")},
                                                ", ([^,;]{1,40}), (and|or)\\b", ", $1 $2", candidate, {"x", "y"});
  EXPECT_EQ(pair, (MinedExample{"We reviewed the brief, the exhibits and the binder.",
                                "We reviewed the brief, the exhibits, and the binder."}));
}

TEST(ExpandReplacement, ReadsGroupReferences) {
  const core::Regex regex = core::Regex::compile_fixed("(?<word>a)(b)?", "test");
  const auto captures = regex.captures("a");
  ASSERT_TRUE(captures.has_value());
  // Group 2 took no part in the match and group 9 does not exist; both become empty text. "$$"
  // gives one dollar sign, and a "$" with no group name or number after it stays as it is.
  EXPECT_EQ(expand_replacement("[$1|$2|${word}|$$|$word|$9|$]", regex, *captures, "a"), "[a||a|$|a||$]");
}

}  // namespace
}  // namespace quorvel::learn
