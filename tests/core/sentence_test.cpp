/*
 * Checks sentence splitting, tokenizing and citation detection by running short texts through them
 * and comparing the whole result with a hand-written one. Most tests are tables: a helper splits
 * or tokenizes the text of a row and turns offsets back into strings, so a failure shows words
 * rather than numbers. Separate tests pin the offsets themselves, with ranges that start or stop
 * inside a larger text. Two randomized tests build texts from small pieces and require two
 * implementations of the same rule to agree. The last test expects an invalid range to end the
 * process.
 */
#include "core/sentence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/regex.h"
#include "core/segment.h"

namespace quorvel::core {
namespace {

// Splits the whole text as one block and cuts each sentence out by its offsets. White space that
// the splitter leaves outside a sentence is therefore missing from the result, which is how the
// tables check trimming.
std::vector<std::string> sentence_texts(const std::string& text,
                                        QuoteMarkers markers = QuoteMarkers::Text) {
  std::vector<std::string> out;
  const TextModel model = split_sentences(text, 0, text.size(), markers);
  for (const Sentence& s : model.sentences()) {
    // Each piece becomes a std::string of its own, so the result stays valid after the model is
    // destroyed on return.
    out.emplace_back(span_text({s.start, s.end}, text));
  }
  return out;
}

// Many rows come in pairs that differ in one condition. "See Section 1. The rest." splits because
// the number stands mid-line, while "Terms:\n12. The party pays." does not, as there the number
// opens a line. Likewise "3rd." does not end a sentence but "F.2d." does: the word before that
// stop is more than the ordinal "2d". Keep both halves of a pair when changing a guard.
TEST(SplitSentences, BoundariesAndGuards) {
  struct Case {
    const char* name;
    std::string text;
    // The complete list in text order, so a surplus split fails a row just as a lost one does.
    // Line breaks inside a sentence are kept; white space around it is not.
    std::vector<std::string> sentences;
  } cases[] = {
      {.name = "case name",
       .text = "The court relied on Smith v. Jones. The appeal failed.",
       .sentences = {"The court relied on Smith v. Jones.", "The appeal failed."}},
      {.name = "courtesy title",
       .text = "Mr. Smith arrived. He sat.",
       .sentences = {"Mr. Smith arrived.", "He sat."}},
      {.name = "initial", .text = "J. Smith signed.", .sentences = {"J. Smith signed."}},
      {.name = "decimal point",
       .text = "It rose 3.5 percent.",
       .sentences = {"It rose 3.5 percent."}},
      {.name = "e.g. before a name",
       .text = "Courts agree, e.g. Smith held so. Next.",
       .sentences = {"Courts agree, e.g. Smith held so.", "Next."}},
      {.name = "e.g. before a lower-case word",
       .text = "Some, e.g. most, agree.",
       .sentences = {"Some, e.g. most, agree."}},
      {.name = "U.S. before a capital",
       .text = "The U.S. Supreme Court ruled.",
       .sentences = {"The U.S. Supreme Court ruled."}},
      {.name = "abbreviation in any case",
       .text = "Acme INC. Sued. Then stop.",
       .sentences = {"Acme INC. Sued.", "Then stop."}},
      {.name = "longest abbreviations",
       .text = "Filed in Sept. The Corp. Paid.",
       .sentences = {"Filed in Sept. The Corp. Paid."}},
      {.name = "abbreviation in a run of stops",
       .text = "It was Sept.. The end.",
       .sentences = {"It was Sept..", "The end."}},
      {.name = "ordinal",
       .text = "He finished 3rd. Then left.",
       .sentences = {"He finished 3rd. Then left."}},
      {.name = "reporter series",
       .text = "See 5 F.2d. Next.",
       .sentences = {"See 5 F.2d.", "Next."}},
      {.name = "enumeration opens the block",
       .text = "(a). The party shall pay.",
       .sentences = {"(a). The party shall pay."}},
      {.name = "enumeration opens a later line",
       .text = "Terms:\n  ii. The party shall pay.",
       .sentences = {"Terms:\n  ii. The party shall pay."}},
      {.name = "enumeration mid-line",
       .text = "See item (a). The party shall pay.",
       .sentences = {"See item (a).", "The party shall pay."}},
      {.name = "number mid-line",
       .text = "See Section 1. The rest.",
       .sentences = {"See Section 1.", "The rest."}},
      {.name = "run of terminals", .text = "Wait... What?", .sentences = {"Wait...", "What?"}},
      {.name = "exclamation", .text = "Hello! Next", .sentences = {"Hello!", "Next"}},
      {.name = "lower-case after", .text = "Hello! next one.", .sentences = {"Hello! next one."}},
      {.name = "no gap", .text = "Hello!Next. Done.", .sentences = {"Hello!Next.", "Done."}},
      {.name = "straight quotes",
       .text = "He said \"Stop.\" Then he left.",
       .sentences = {"He said \"Stop.\"", "Then he left."}},
      {.name = "curly quotes",
       .text = "He said \u201cStop.\u201d Then he left.",
       .sentences = {"He said \u201cStop.\u201d", "Then he left."}},
      {.name = "opening quote after",
       .text = "Done. \u201cNext,\u201d he said.",
       .sentences = {"Done.", "\u201cNext,\u201d he said."}},
      {.name = "parenthesis and single quote after",
       .text = "Done. (Then more.) \u2018Quoted.\u2019 Next.",
       .sentences = {"Done.", "(Then more.)", "\u2018Quoted.\u2019", "Next."}},
      {.name = "closer after a question mark",
       .text = "Ends here?) Then.",
       .sentences = {"Ends here?)", "Then."}},
      {.name = "numbered enumeration opens a line",
       .text = "Terms:\n12. The party pays.\niv. It also pays.",
       .sentences = {"Terms:\n12. The party pays.\niv. It also pays."}},
      {.name = "digit after",
       .text = "Done. 2024 was long.",
       .sentences = {"Done.", "2024 was long."}},
      {.name = "closers without gap",
       .text = "He said \"Stop.\"Then left.",
       .sentences = {"He said \"Stop.\"Then left."}},
      {.name = "no terminal, trimmed",
       .text = "  No terminal here \u00a0 ",
       .sentences = {"No terminal here"}},
      {.name = "terminals end the block", .text = "End?!\"", .sentences = {"End?!\""}},
      {.name = "white space after the last stop", .text = "End. \u00a0", .sentences = {"End."}},
      {.name = "line breaks are gaps", .text = "One.\nTwo.", .sentences = {"One.", "Two."}},
      {.name = "Unicode capital",
       .text = "Fin. \u00c9t\u00e9 vint.",
       .sentences = {"Fin.", "\u00c9t\u00e9 vint."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the default marker mode, in which ">" is ordinary text.
    EXPECT_EQ(sentence_texts(c.text), c.sentences);
  }
}

// A terminal that opens the block has no word before it.
TEST(SplitSentences, TerminalAtBlockStart) {
  // The lone stop becomes a sentence of one character. The next line shows that a run of stops at
  // the start stays together as one sentence.
  EXPECT_EQ(sentence_texts(". Leading stop."), (std::vector<std::string>{".", "Leading stop."}));
  EXPECT_EQ(sentence_texts("... Then"), (std::vector<std::string>{"...", "Then"}));
  EXPECT_EQ(sentence_texts("."), (std::vector<std::string>{"."}));
  // The second stop is at offset 4, after "x." and two line breaks. Starting the range there puts
  // it at the block start although the string has text before it.
  const std::string text = "x.\n\n. Y";
  const TextModel tail_model = split_sentences(text, 4, text.size());
  const SentenceRange tail = tail_model.sentences();
  // A fatal check, because the lines below index into the range.
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].start, 4u);
  EXPECT_EQ(tail[0].end, 5u);
}

// "Block" starts at offset 11 of the string and at 0 of the block. Expecting 11 shows that the
// start of the range is not subtracted, so spans can be used on the full text directly.
TEST(SplitSentences, SpansAndTokensUseOffsetsOfTheWholeText) {
  const std::string text = "Skip this. Block one. Two.";
  const TextModel sentences_model = split_sentences(text, 11, text.size());
  const SentenceRange sentences = sentences_model.sentences();
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(sentences[0].start, 11u);
  EXPECT_EQ(sentences[0].end, 21u);
  // Copied into a vector so that all the tokens are compared at once. The final stop is a token of
  // its own, {20, 21}, and the space at 16 belongs to none.
  EXPECT_EQ(std::vector<Token>(sentences[0].tokens.begin(), sentences[0].tokens.end()),
            (std::vector<Token>{
                {11, 16, TokenKind::Word}, {17, 20, TokenKind::Word}, {20, 21, TokenKind::Other}}));
  EXPECT_EQ(sentences[1].tokens.front().start, 22u);
  // Start equal to end is a valid, empty range: it gives no sentences and does not end the process
  // as an invalid range does.
  EXPECT_EQ(split_sentences(text, 10, 10).sentence_count(), 0u);
}

// The word before a stop is looked for inside the block only.
TEST(SplitSentences, WordBeforeAStopStaysInsideTheBlock) {
  // From offset 0 the stop follows "Mr", a courtesy title, so the text stays one sentence. From
  // offset 2 the block begins with the stop itself; "Mr" lies outside, the guard cannot apply, and
  // the stop becomes the sentence {2, 3}.
  const std::string text = "Mr. Smith";
  EXPECT_EQ(split_sentences(text, 0, text.size()).sentence_count(), 1u);
  const TextModel tail_model = split_sentences(text, 2, text.size());
  const SentenceRange tail = tail_model.sentences();
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].start, 2u);
  EXPECT_EQ(tail[0].end, 3u);
}

// Each text is split in both modes. As text, a ">" after the line break is no sentence opener, so
// "One." does not end there. As white space, it becomes part of the gap and the split happens. The
// enumeration row goes the other way: once the marker is ignored, "(a)." opens its line and no
// longer ends a sentence.
TEST(SplitSentences, QuoteMarkersReadAsWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> as_text;
    // Reading a marker as white space does not remove it from the text: one that falls inside a
    // sentence's span still shows up in the expected string, as in the enumeration row.
    std::vector<std::string> as_white_space;
  } cases[] = {
      {.name = "line end",
       .text = "One.\n> Two.",
       .as_text = {"One.\n> Two."},
       .as_white_space = {"One.", "Two."}},
      {.name = "nested markers",
       .text = "One.\n> > Two.",
       .as_text = {"One.\n> > Two."},
       .as_white_space = {"One.", "Two."}},
      {.name = "marker without space",
       .text = "One.\n>Two.",
       .as_text = {"One.\n>Two."},
       .as_white_space = {"One.", "Two."}},
      {.name = "enumeration after markers",
       .text = "Terms:\n> (a). The party pays.",
       .as_text = {"Terms:\n> (a).", "The party pays."},
       .as_white_space = {"Terms:\n> (a). The party pays."}},
      {.name = "mid-line > stays text",
       .text = "A > B. C",
       .as_text = {"A > B. C"},
       .as_white_space = {"A > B. C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence_texts(c.text, QuoteMarkers::Text), c.as_text);
    EXPECT_EQ(sentence_texts(c.text, QuoteMarkers::WhiteSpace), c.as_white_space);
  }
}

// Pairs each token's text with its kind and drops the offsets, so this helper cannot notice a
// token that is shifted to an equal piece of text elsewhere. Offsets are compared in the tests
// that use Token values.
std::vector<std::pair<std::string, TokenKind>> token_texts(
    const std::string& text, QuoteMarkers markers = QuoteMarkers::Text) {
  std::vector<std::pair<std::string, TokenKind>> out;
  for (const Token& t : tokenize(text, 0, text.size(), markers)) {
    out.emplace_back(std::string(span_text({t.start, t.end}, text)), t.kind);
  }
  return out;
}

// Short names keep the token tables to one line a row; the range test below uses them too.
constexpr auto W = TokenKind::Word;
constexpr auto N = TokenKind::Number;
constexpr auto O = TokenKind::Other;

// Joiners count only between two fitting characters. An apostrophe or hyphen joins letters on both
// sides, so "don't" is one word but "dogs'" is a word and a mark. A comma or stop joins digits in
// the same way: "1,000.50" is one number, while "12." is a number and a stop. Digits may continue
// a word, as in "F3d", but letters do not continue a number, so "3rd" gives two tokens.
TEST(Tokenize, WordsNumbersAndOthers) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, TokenKind>> tokens;
  } cases[] = {
      {.name = "apostrophe", .text = "don't", .tokens = {{"don't", W}}},
      {.name = "curly apostrophe", .text = "don\u2019t", .tokens = {{"don\u2019t", W}}},
      {.name = "hyphen", .text = "well-known", .tokens = {{"well-known", W}}},
      {.name = "dangling joiners",
       .text = "end- 'x' dogs'",
       .tokens = {{"end", W}, {"-", O}, {"'", O}, {"x", W}, {"'", O}, {"dogs", W}, {"'", O}}},
      {.name = "grouped decimal", .text = "1,000.50", .tokens = {{"1,000.50", N}}},
      {.name = "number then stop",
       .text = "3.5%, 12.",
       .tokens = {{"3.5", N}, {"%", O}, {",", O}, {"12", N}, {".", O}}},
      {.name = "ordinal", .text = "3rd", .tokens = {{"3", N}, {"rd", W}}},
      {.name = "digits inside a word", .text = "F3d", .tokens = {{"F3d", W}}},
      {.name = "em dash", .text = "a\u2014b", .tokens = {{"a", W}, {"\u2014", O}, {"b", W}}},
      {.name = "non-ASCII digit", .text = "\u0663", .tokens = {{"\u0663", O}}},
      {.name = "accented word", .text = "caf\u00e9s", .tokens = {{"caf\u00e9s", W}}},
      {.name = "emoji", .text = "ok \U0001F642", .tokens = {{"ok", W}, {"\U0001F642", O}}},
      {.name = "white space skipped", .text = " \t\u00a0x\n", .tokens = {{"x", W}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(token_texts(c.text), c.tokens);
  }
}

TEST(Tokenize, TokensStopAtTheRangeEnd) {
  // The apostrophe is at offset 3 and the comma at 7, each the last character of its range below.
  // The letter or digit that would make it a joiner lies just past the end and must not be looked
  // at, so it becomes a token of its own.
  const std::string text = "don't 1,5";
  EXPECT_EQ(tokenize(text, 0, 4), (std::vector<Token>{{0, 3, W}, {3, 4, O}}));
  EXPECT_EQ(tokenize(text, 6, 8), (std::vector<Token>{{6, 7, N}, {7, 8, O}}));
}

TEST(Tokenize, QuoteMarkersAreSkippedOnlyAtLineStarts) {
  // A line start here means the place after a line break. The two markers following the break are
  // skipped, but the one at offset 0 is kept, as is the one between b and c. In text mode all four
  // remain, which with the three letters makes 7 tokens.
  const std::string text = "> a\n> > b > c";
  EXPECT_EQ(token_texts(text, QuoteMarkers::WhiteSpace),
            (std::vector<std::pair<std::string, TokenKind>>{
                {">", O}, {"a", W}, {"b", W}, {">", O}, {"c", W}}));
  EXPECT_EQ(token_texts(text).size(), 7u);
}

// There are two ways to be a citation. A reporter citation such as "410 U.S. 113" counts anywhere
// in the sentence. Otherwise a signal word must open it, after optional spaces and quotation
// marks, and a case name with capitalised parties must follow. "410 F.3d 113" shows the limit of
// the first way, since a digit inside the reporter's name does not match, and "Smith v. Jones
// controls." that of the second, since it has no signal.
TEST(CitationSignal, ReporterOrSignalAndCaseName) {
  struct Case {
    std::string text;
    bool citation;
  } cases[] = {
      {.text = "See Smith v. Jones, 410 U.S. 113 (1973).", .citation = true},
      {.text = "See the attached schedule.", .citation = false},
      {.text = "The holding is at 410 U.S. 113.", .citation = true},
      {.text = "The holding is at 410 F.3d 113.", .citation = false},
      {.text = "Cf. Roe v. Wade.", .citation = true},
      {.text = "But see Roe vs. Wade.", .citation = true},
      {.text = "See also Doe v. Roe.", .citation = true},
      {.text = "Accord Smith v. Jones.", .citation = true},
      {.text = "E.g., Smith v. Jones.", .citation = true},
      {.text = "See O\u2019Neil v. Jones.", .citation = true},
      {.text = "See M\u00fcller-Lee v. Jones.", .citation = true},
      {.text = "See Jose\u0301 v. Doe.", .citation = true},  // a combining mark is a word character
      {.text = "See X\u00b2 v. Doe.", .citation = false},    // a superscript digit is not
      {.text = "See Doe\u180ev. Roe.", .citation = false},   // not White_Space
      {.text = "\u201cSee Smith v. Jones.\u201d", .citation = true},
      {.text = "  'See Smith v. Jones.'", .citation = true},
      {.text = "See:  Smith v. Jones.", .citation = false},
      {.text = "Seeing Smith v. Jones.", .citation = false},
      {.text = "see Smith v. Jones.", .citation = false},
      {.text = "Smith v. Jones controls.", .citation = false},
      {.text = "See Smith v. the rest.", .citation = false},
      {.text = "See", .citation = false},
      {.text = "See ", .citation = false},
      {.text = "", .citation = false},
      {.text = "At 410\u00a0U.S.\u00a0113.", .citation = true},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the text itself identifies a failing one.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(starts_with_citation_signal(c.text), c.citation);
  }
}

TEST(SplitSentences, FlagsCitationSentences) {
  // The middle sentence holds the stops of "v." and "U.S.", and must survive whole for its flag to
  // be right. The last one also opens with "See" but has no case name, so the signal word alone
  // does not set the flag.
  const std::string text = "Held. See Smith v. Jones, 410 U.S. 113 (1973). See the schedule.";
  const TextModel sentences_model = split_sentences(text, 0, text.size());
  const SentenceRange sentences = sentences_model.sentences();
  ASSERT_EQ(sentences.size(), 3u);
  EXPECT_FALSE(sentences[0].starts_with_citation);
  EXPECT_TRUE(sentences[1].starts_with_citation);
  EXPECT_EQ(span_text({sentences[1].start, sentences[1].end}, text),
            "See Smith v. Jones, 410 U.S. 113 (1973).");
  EXPECT_FALSE(sentences[2].starts_with_citation);
}

// The splitter reads ASCII words and sentences by hand and leaves the rest to
// these expressions; both must agree on every input.
TEST(SplitSentences, HandWrittenGuardsAgreeWithTheirExpressions) {
  const Regex ordinal = Regex::compile_fixed(R"((?i)^\d+(d|st|nd|rd|th)$)", "ordinal");
  // The two parentheses are optional independently, so "(a", "a)" and "a" all match. Roman
  // numerals are checked by letter and length, not by value: "vx" passes and "iiii" does not.
  const Regex label = Regex::compile_fixed(R"(^\(?([0-9]{1,3}|[A-Za-z]|[ivxlcIVXLC]{1,3})\)?$)", "label");
  // Not anchored, unlike the two above, so a match may sit anywhere in the text. The name is a
  // capital and at most 15 further letters or stops.
  const Regex reporter = Regex::compile_fixed(
      R"(\d+[\p{White_Space}]+[A-Z][A-Za-z.]{0,15}[\p{White_Space}]+\d+)", "reporter");
  // The long piece has 15 letters. With one "p" added it is a capital plus 15, the longest name
  // the reporter expression takes; a second "p" makes it too long. The non-ASCII digit, letter and
  // space take the functions off their ASCII-only ground.
  const std::vector<std::string> pieces = {"0", "1", "42", "d", "st", "ND", "rD", "th", "x", "v", "i", "C", "(", ")",
                                           ".", "U.S.", " ", "\t", "\n", "F.", "Abcdefghijklmno", "p", "\u0663",
                                           "\u017F", "\u00a0", "-"};
  // A fixed seed repeats the same texts on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(19);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Zero is included, so the empty string is tried as well.
  std::uniform_int_distribution<int> length(0, 7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    // PrintToString escapes tabs and line breaks, which would otherwise be invisible in the
    // failure message.
    SCOPED_TRACE(testing::PrintToString(text));
    // Fatal checks stop at the first disagreement instead of reporting thousands of rounds.
    ASSERT_EQ(is_ordinal_word(text), ordinal.is_match(text));
    ASSERT_EQ(is_enumeration_label(text), label.is_match(text));
    ASSERT_EQ(has_reporter_citation(text), reporter.is_match(text));
  }
  // Agreement alone would also hold if both sides rejected everything; these show that each
  // function can say yes.
  EXPECT_TRUE(has_reporter_citation("See 410 U.S. 113 (1973)"));
  EXPECT_TRUE(is_ordinal_word("2d"));
  EXPECT_TRUE(is_enumeration_label("(iv)"));
}

// A copy of one sentence that owns its tokens, so results from two models can be compared after
// both models are gone.
struct SplitSentence {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool citation = false;
  std::vector<Token> tokens;
  // Compares the offsets, the flag and then the tokens one by one, so a difference in any of them
  // fails the test.
  bool operator==(const SplitSentence&) const = default;
};

std::vector<SplitSentence> split_of(const std::string& text, QuoteMarkers markers) {
  const TextModel model = split_sentences(text, 0, text.size(), markers);
  std::vector<SplitSentence> out;
  for (const Sentence& s : model.sentences()) {
    out.push_back({s.start, s.end, s.starts_with_citation, {s.tokens.begin(), s.tokens.end()}});
  }
  return out;
}

// An ASCII block is split from its own bytes, any other from its decoded
// characters. A no-break space at the end of a block changes none of its
// sentences or tokens but sends it down the decoded path, so the two paths
// must agree on every ASCII block with it and without.
TEST(SplitSentences, AsciiBlocksSplitAsDecodedOnesDo) {
  // The pieces are joined without separators, so new constructs arise where they meet: "\n" before
  // "> " makes a quote marker at a line start, and "1." before "x" a stop without a gap.
  const std::vector<std::string> pieces = {"> ", ">", "\n", "\n> ", " ", "A.", "Mr.", "1.", "(a)", "ii.", "x", "U.S.",
                                           "\"", "'", "2d.", "etc.", "See ", "Smith v. Jones", "410 U.S. 113", "!",
                                           "?", ")", "well-known", "1,000.5", "T", ". "};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    for (const QuoteMarkers markers : {QuoteMarkers::Text, QuoteMarkers::WhiteSpace}) {
      SCOPED_TRACE(testing::PrintToString(text) + (markers == QuoteMarkers::Text ? " as text" : " in a quote"));
      // The no-break space is added at the end, since in front it would shift every offset and the
      // two results could not be equal.
      ASSERT_EQ(split_of(text, markers), split_of(text + "\u00a0", markers));
    }
  }
}

// The end, 9, lies past the three bytes of text. The call runs in a child process, which must exit
// with code 101 and print "not valid" to standard error.
TEST(SplitSentencesDeathTest, BadRangeEndsTheProcess) {
  EXPECT_EXIT(split_sentences("abc", 2, 9), testing::ExitedWithCode(101), "not valid");
}

}  // namespace
}  // namespace quorvel::core
