/*
 * Checks how findings on a text turn into a score, and how words, lines and columns are counted on
 * the way. Table tests build a small text, describe it with a hand-made TextModel and compare the
 * result with numbers worked out by hand. Three other tests compare it with a plainer reference: a
 * regular expression, std::stable_sort, or one line_column call per offset. Offsets are UTF-8 byte
 * offsets, while columns count UTF-16 units from 1. The random tests use fixed seeds, so a failure
 * comes back on the next run.
 */
#include "core/scoring.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/regex.h"
#include "core/segment.h"

namespace quorvel::core {
namespace {

// Single spaces between the copies make the word count equal to the argument: 3 gives "word word
// word", and 0 gives the empty text.
std::string words_text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i == 0 ? "word" : " word";
  return text;
}

// The span is half-open and counted in bytes. Fields not set here keep the defaults of Finding, so
// a test that depends on severity, tier or weight has to set them itself.
Finding finding_at(std::uint64_t start, std::uint64_t end, std::string rule_id = "core/r") {
  Finding f;
  f.rule_id = std::move(rule_id);
  f.span = {start, end};
  return f;
}

// The expected scores shrink by a factor instead of losing fixed points. One warning in 100 words
// leaves 74; at weight two the factor applies twice, 0.74 * 0.74 = 0.5476, so 55 and not 48. A
// confidence of 0.8 acts as an exponent in the same way: 0.74 to the power 0.8 is about 0.786, so
// 79.
TEST(Score, Formula) {
  struct Case {
    const char* name;
    // The defaults describe one static warning without weight or confidence, so a row need name
    // only what differs from that.
    int words = 0;
    int count = 1;  // findings of the kind below
    Severity severity = Severity::Warning;
    Intent intent = Intent::Detection;
    Tier tier = Tier::Static;
    // Unset is not the same as zero: at 100 words an unset weight gives 74, and zero gives 100.
    std::optional<std::uint32_t> weight;
    // The last two rows feed in NaN and -1000, which must end at 0 and 100, so the score stays in
    // its range even for nonsense input.
    std::optional<float> confidence;
    std::int32_t score = 0;
  } cases[] = {
      {.name = "clean empty text", .words = 0, .count = 0, .score = 100},
      {.name = "error on empty text divides by one", .count = 1, .severity = Severity::Error,
       .score = 0},
      {.name = "100 words, one warning", .words = 100, .score = 74},
      {.name = "1000 words, one suggestion", .words = 1000, .severity = Severity::Suggestion,
       .score = 99},
      {.name = "200 words, two errors", .words = 200, .count = 2, .severity = Severity::Error,
       .score = 61},
      {.name = "inferential confidence scales", .words = 100, .tier = Tier::Inferential,
       .confidence = 0.8f, .score = 79},
      {.name = "confidence ignored outside inferential tier", .words = 100,
       .tier = Tier::Statistical, .confidence = 0.8f, .score = 74},
      {.name = "style findings are free", .words = 10, .count = 20, .severity = Severity::Error,
       .intent = Intent::Style, .score = 100},
      {.name = "weight zero is free", .words = 100, .weight = 0u, .score = 100},
      {.name = "weight two counts twice", .words = 100, .weight = 2u, .score = 55},
      {.name = "not-a-number confidence gives zero", .words = 100, .tier = Tier::Inferential,
       .confidence = std::numeric_limits<float>::quiet_NaN(), .score = 0},
      {.name = "negative confidence never exceeds 100", .words = 100, .tier = Tier::Inferential,
       .confidence = -1000.0f, .score = 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = words_text(c.words);
    std::vector<Finding> findings;
    for (int i = 0; i < c.count; ++i) {
      // The empty span at 0 is valid for every row, even for the empty text, whose only offset is
      // 0.
      Finding f = finding_at(0, 0);
      f.severity = c.severity;
      f.intent = c.intent;
      f.tier = c.tier;
      f.weight = c.weight;
      f.confidence = c.confidence;
      findings.push_back(f);
    }
    TextModel model(text.size());
    model.add_block(BlockKind::Paragraph, 0, text.size());
    const LintResult result = compute_score(text, findings, model);
    EXPECT_EQ(result.words, static_cast<std::uint64_t>(c.words));
    EXPECT_EQ(result.score, c.score);
    EXPECT_FALSE(result.judge.has_value());
  }
}

// Apostrophes and hyphens join a word only between word characters: "well-known" is one word,
// "well- known -lead" is three, and a run such as "--" is none. The link row counts link, http,
// example, com and a-b.
TEST(CountWords, WordShapes) {
  struct Case {
    const char* text;
    std::uint64_t words;
  } cases[] = {
      {"", 0},
      {"don't stop", 2},
      {"Smith\u2019s well-known case", 3},
      {"'quoted' -- - '", 1},
      {"well- known -lead", 3},
      {"snake_case 2024 \u0661\u0662", 3},
      {"caf\u00e9 na\u00efve \u65e5\u672c\u8a9e", 3},
      // A combining mark is a word character; a vulgar fraction (No) is not.
      {"x\u0301y", 1},
      {"x\u00bdy", 2},
      {"a\u200db", 1},
      {"one\u2014two\u00a0three", 3},
      {"[link](http://example.com/a-b)", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_words(c.text, {}), c.words);
  }
}

// The counter scans runs of characters instead of running the word
// expression; both must agree on every text. The expression is spelled with
// an explicit Unicode word class, as PCRE2's own \w and \b differ from it.
TEST(CountWords, AgreesWithTheWordExpression) {
  // Nd takes decimal digits of any script but not U+00BD, which is in No. U+2167, a Roman numeral,
  // comes in through Alphabetic.
  const std::string w = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";
  // Holds where exactly one side is a word character. The negative lookarounds also succeed at the
  // very start and end of the text, so a word there has its boundary too.
  const std::string boundary = "(?:(?<=[" + w + "])(?![" + w + "])|(?<![" + w + "])(?=[" + w + "]))";
  // The middle part accepts quotes and hyphens, but a match must start and end on a boundary. In
  // "'quoted'" the greedy run first takes the closing quote, then backs off to end after the "d".
  const Regex word = Regex::compile(boundary + "[" + w + "'\\x{2019}\\-]+" + boundary).value();
  const std::vector<std::string> alphabet = {"a", "Z", "7", "_", "'", "\u2019", "-", " ", "\n",
                                             "\u00e9", "\u0301", "\u00bd", "\u200d", "\u2014",
                                             "\u0663", "\u2167", ".", "\u65e5"};
  // The standard fixes the sequence of mt19937 but not that of its distributions, so taking the
  // remainder directly gives the same texts with every standard library.
  std::mt19937 random(20261219);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 11, so the empty text is in the draw as well.
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    std::uint64_t expected = 0;
    (void)word.for_each_match(text, [&](const Match&) {
      ++expected;
      return true;
    });
    ASSERT_EQ(count_words(text, {}), expected) << "text: " << text;
    // A text with a code block is counted word by word: an empty one at the
    // end leaves the count as it is.
    TextModel with_code;
    with_code.add_block(BlockKind::Code, text.size(), text.size());
    ASSERT_EQ(count_words(text, with_code), expected) << "text: " << text;
  }
}

TEST(CountWords, CodeBlocksAreSkipped) {
  const std::string text = "one two\n```\nthree four\n```\nfive";
  // The code block runs from 8 to 26, both fence lines included; "three four" lies inside it at 12
  // to 22.
  const std::uint64_t fence = text.find("```");
  const std::uint64_t after = text.rfind("```") + 3;
  TextModel mixed;
  mixed.add_block(BlockKind::Paragraph, 0, 7);
  mixed.add_block(BlockKind::Code, fence, after);
  mixed.add_block(BlockKind::Paragraph, after + 1, text.size());
  EXPECT_EQ(count_words(text, mixed), 3u);
  // The same text without code blocks, as plain mode segments it.
  TextModel plain;
  plain.add_block(BlockKind::Paragraph, 0, text.size());
  EXPECT_EQ(count_words(text, plain), 5u);
  // Only a word lying wholly inside a code span is skipped: "one" and "three"
  // straddle its edges and count, "two" does not.
  TextModel partial;
  // Against the span 2 to 16, "one" is at 0 to 3, "two" at 4 to 7 and "three" at 12 to 17. With
  // "four" and "five" after it, four words remain.
  partial.add_block(BlockKind::Code, 2, 16);
  EXPECT_EQ(count_words(text, partial), 4u);
  // The first span ends at 4, exactly where "two" starts, so an end is exclusive and "two" still
  // counts, together with "five".
  TextModel two_codes;
  two_codes.add_block(BlockKind::Code, 0, 4);
  two_codes.add_block(BlockKind::Code, fence, after);
  EXPECT_EQ(count_words(text, two_codes), 2u);
}

// As the segmenter cuts them: the fence's words count in plain mode only, and
// an indented code block's too; the table's words count in both.
TEST(CountWords, MarkdownCodeAsSegmented) {
  const std::string text =
      "Intro words.\n\n```\nthree four five\n```\n\n    six seven\n\n| a | b |\n|---|---|\n";
  // The table yields no block, yet its two words count: counting covers the text minus its code
  // blocks, not the listed blocks. Plain mode finds 2 + 3 + 2 + 2 = 9, and leaving out the five
  // code words gives 4.
  EXPECT_EQ(count_words(text, segment_text(text, true)), 4u);
  EXPECT_EQ(count_words(text, segment_text(text, false)), 9u);
}

TEST(LineStarts, OneStartPerLine) {
  // Even the empty text has one line. The extra parentheses keep the macro from splitting its
  // arguments at commas inside the braces.
  EXPECT_EQ(line_starts(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(line_starts("a\nb"), (std::vector<std::uint64_t>{0, 2}));
  // A start is the byte after "\n", so CRLF is one break. A final break adds a start equal to the
  // text size, here 5, for the empty last line.
  EXPECT_EQ(line_starts("a\r\nb\n"), (std::vector<std::uint64_t>{0, 3, 5}));
  EXPECT_EQ(line_starts("\n\n"), (std::vector<std::uint64_t>{0, 1, 2}));
}

// The column is 1 plus the UTF-16 units between the line start and the offset. The emoji takes
// four bytes but two units, so the "x" behind it is in column 3. A line break belongs to the line
// it ends.
TEST(LineColumn, Utf16Columns) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t offset;
    LineColumn expected;
  } cases[] = {
      {"start of text", "abc", 0, {1, 1}},
      {"end of text", "abc", 3, {1, 4}},
      {"the line break itself", "ab\ncd", 2, {1, 3}},
      {"just after a line break", "ab\ncd", 3, {2, 1}},
      {"empty last line", "ab\n", 3, {2, 1}},
      {"two-byte character is one unit", "\u00e9x", 2, {1, 2}},
      {"three-byte character is one unit", "\u2014x", 3, {1, 2}},
      {"emoji is two units", "\U0001F600x", 4, {1, 3}},
      {"tab is one unit", "\tx", 1, {1, 2}},
      {"carriage return stays on its line", "a\r\nb", 2, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_column(c.text, line_starts(c.text), c.offset), c.expected);
  }
}

// The character fills bytes 0 and 1, so offset 1 splits it and offset 3 is past the end.
// EXPECT_EXIT runs each call in a child process, and the test itself goes on.
TEST(LineColumnDeathTest, OffsetOffBoundaryIsFatal) {
  const std::string text = "\u00e9";
  EXPECT_EXIT(line_column(text, line_starts(text), 1), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(line_column(text, line_starts(text), 3), testing::ExitedWithCode(101), "");
}

// In bytes, the emoji starts at 14, "second" at 19 and "third" at 26, and the text ends at 32.
TEST(ComputeScore, SortsStablyAndFillsPositions) {
  const std::string text = "  first line\r\n\U0001F600 second\nthird\n";
  const std::uint64_t second = text.find("second");
  std::vector<Finding> findings{
      finding_at(second, second + 6, "core/b"),
      finding_at(2, text.find("third"), "core/across"),
      finding_at(second, second + 6, "core/a"),
      finding_at(text.find("third"), text.size(), "core/end"),
  };
  findings[0].line = 99;
  findings[0].excerpt = "stale";
  const LintResult result = compute_score(text, findings, {});
  ASSERT_EQ(result.findings.size(), 4u);

  EXPECT_EQ(result.findings[0].rule_id, "core/across");
  EXPECT_EQ(result.findings[0].line, 1u);
  EXPECT_EQ(result.findings[0].column, 3u);
  EXPECT_EQ(result.findings[0].end_line, 3u);
  EXPECT_EQ(result.findings[0].end_column, 1u);
  EXPECT_EQ(result.findings[0].excerpt, "first line");

  // Equal spans keep their order; the emoji shifts the column by two.
  EXPECT_EQ(result.findings[1].rule_id, "core/b");
  EXPECT_EQ(result.findings[2].rule_id, "core/a");
  for (int i : {1, 2}) {
    EXPECT_EQ(result.findings[i].line, 2u);
    EXPECT_EQ(result.findings[i].column, 4u);
    EXPECT_EQ(result.findings[i].end_column, 10u);
    EXPECT_EQ(result.findings[i].excerpt, "\U0001F600 second");
  }

  // Ending at the end of a text that ends with a line break: the empty last line.
  EXPECT_EQ(result.findings[3].rule_id, "core/end");
  EXPECT_EQ(result.findings[3].end_line, 4u);
  EXPECT_EQ(result.findings[3].end_column, 1u);
  EXPECT_EQ(result.findings[3].excerpt, "third");
}

// The order is applied in place, cycle by cycle: it must be the one a stable
// sort of the findings gives, for any arrangement.
TEST(ComputeScore, OrderIsAStableSortBySpan) {
  const std::string text(64, 'x');
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<Finding> findings;
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t start = random() % 8;
      // Eight starts and three lengths give 24 different spans for 40 findings, so ties are
      // certain in every round. The number in the rule id tells tied findings apart.
      findings.push_back(finding_at(start, start + random() % 3, "core/r" + std::to_string(i)));
    }
    std::vector<Finding> expected = findings;
    std::stable_sort(expected.begin(), expected.end(), [](const Finding& a, const Finding& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    });
    const LintResult result = compute_score(text, findings, {});
    ASSERT_EQ(result.findings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(result.findings[i].rule_id, expected[i].rule_id) << "round " << round << " position " << i;
    }
  }
}

// The sweep must agree with looking every offset up on its own, however starts
// and ends interleave.
TEST(ComputeScore, PositionsMatchLineColumnForEverySpan) {
  const std::string text = "a\u00e9\U0001F600b\n\n\u2014 cd\r\n\U0001F600\U0001F600 end\n";
  std::vector<std::uint64_t> boundaries;
  for (std::uint64_t i = 0; i <= text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. At i ==
    // text.size() a std::string yields its terminating null, so the read is allowed.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || i == text.size()) {
      boundaries.push_back(i);
    }
  }
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    // Starting at i includes the empty span at each boundary, and the step of 3 keeps the number
    // of pairs down.
    for (std::size_t j = i; j < boundaries.size(); j += 3) {
      findings.push_back(finding_at(boundaries[i], boundaries[j]));
    }
  }
  const std::vector<std::uint64_t> starts = line_starts(text);
  const LintResult result = compute_score(text, findings, {});
  for (const Finding& f : result.findings) {
    SCOPED_TRACE(testing::Message() << "[" << f.span.start << ", " << f.span.end << ")");
    const LineColumn start = line_column(text, starts, f.span.start);
    const LineColumn end = line_column(text, starts, f.span.end);
    EXPECT_EQ((LineColumn{f.line, f.column}), start);
    EXPECT_EQ((LineColumn{*f.end_line, *f.end_column}), end);
  }
}

// The three sentences come from the model, two in the first block and one in the second.
// add_sentence names no block, so each call follows the add_block whose span holds it.
TEST(ComputeScore, CountsSentencesOfAllBlocks) {
  const std::string text = "One. Two.\n\nThree.";
  TextModel model(text.size());
  model.add_block(BlockKind::Paragraph, 0, 9);
  model.add_sentence(0, 4, false);
  model.add_sentence(5, 9, false);
  model.add_block(BlockKind::Paragraph, 11, 17);
  model.add_sentence(11, 17, false);
  const LintResult result = compute_score(text, {}, model);
  EXPECT_EQ(result.sentences, 3u);
  EXPECT_EQ(result.words, 3u);
  EXPECT_EQ(result.score, 100);
}

// The text has five bytes and its last character fills 3 and 4, so an end of 4 splits it and an
// end of 9 is past the text.
TEST(ComputeScoreDeathTest, SpanOffBoundaryIsFatal) {
  const std::string text = "caf\u00e9";
  EXPECT_EXIT(compute_score(text, {finding_at(0, 4)}, {}), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(compute_score(text, {finding_at(0, 9)}, {}), testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace quorvel::core
