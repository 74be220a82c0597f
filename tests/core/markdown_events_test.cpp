#include "core/internal/markdown_events.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quorvel::core::internal {

void PrintTo(const MarkdownEvent& e, std::ostream* os) {
  *os << static_cast<int>(e.type) << "/" << static_cast<int>(e.element) << " [" << e.range.start
      << ", " << e.range.end << ")";
}

namespace {

constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

std::vector<MarkdownEvent> events(std::string_view text, std::size_t piece_bytes,
                                  InlinePass inline_pass = InlinePass::Skipped) {
  std::vector<MarkdownEvent> out;
  read_markdown_events(text, piece_bytes, inline_pass,
                       [&](const MarkdownEvent& e) { out.push_back(e); });
  return out;
}

// The events of one parse of the whole text that builds every inline node, as
// the parser does unless told otherwise.
std::vector<MarkdownEvent> full_parse_events(std::string_view text) {
  return events(text, kWhole, InlinePass::Run);
}

// The text is cut only before a line that no earlier block reaches into.
TEST(MarkdownPieces, CutOnlyWhereNoBlockCrosses) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> starts;
  };
  const std::vector<Case> cases = {
      {.name = "paragraphs", .text = "h\n\nh\n\nh\n", .starts = {0, 3, 6}},
      {.name = "CR line ends", .text = "h\r\rh\r\rh", .starts = {0, 3, 6}},
      {.name = "CRLF line ends", .text = "h\r\n\r\nh\r\n", .starts = {0, 5}},
      {.name = "blank line of blanks", .text = "h\n \t\nh\n", .starts = {0, 5}},
      {.name = "ATX headings without blank lines", .text = "# a\n# b\n#c\n", .starts = {0, 4, 8}},
      {.name = "after a heading, whatever follows", .text = "# a\n    b\n", .starts = {0, 4}},
      {.name = "a setext heading", .text = "a\n===\n\nb\n", .starts = {0, 7}},
      {.name = "an indented code block", .text = "    a\n\nb\n", .starts = {0, 7}},
      {.name = "into a list item, at its content column",
       .text = "- a\n\n  b\n\n  # c\n\n1. d\n\n   e\n\n- ```\n  ```\n\n  f\n",
       .starts = {0, 5, 17, 23, 42}},
      {.name = "not into a list item, off its content column", .text = "- a\n\n   b\n", .starts = {0}},
      {.name = "not into a list item after its list", .text = "- a\n  - c\n\n  d\n", .starts = {0}},
      {.name = "not into a list item after its open fence", .text = "- ```\n\n  e\n", .starts = {0}},
      {.name = "not into a list item after its indented code",
       .text = "- a\n\n      code\n\n  g\n",
       .starts = {0}},
      {.name = "not into a list item whose marker has a tab", .text = "-\ta\n\n  b\n", .starts = {0}},
      {.name = "not into a list item after its setext heading", .text = "- a\n  ---\n\n  b\n", .starts = {0}},
      {.name = "before list items", .text = "- a\n\n- b\n1. c\n2) d\n\n+ e\n", .starts = {0, 5, 9, 14, 20}},
      {.name = "not before what only looks like an item",
       .text = "- a\n-b\n- - -\n-  c\n1.d\n1234567890. e\n- \n\n-\n",
       .starts = {0}},
      {.name = "not before an item after a lazy line", .text = "> a\n- b\n", .starts = {0}},
      {.name = "not after an item's setext heading", .text = "- a\n  ---\n- b\n", .starts = {0}},
      {.name = "not after an item's fence", .text = "- ```\n  a\n- b\n- ```\n  ```\n- c\n", .starts = {0}},
      {.name = "after a list", .text = "- a\n\n- b\n\nc\n", .starts = {0, 5, 10}},
      {.name = "after a list holding a closed fence", .text = "- ```\n  ```\n\nc\n", .starts = {0, 13}},
      // The line that closes the item would also be the fence's reported end.
      {.name = "not after a list holding an open fence", .text = "- ```\n\nc\n", .starts = {0}},
      {.name = "not into an open fence", .text = "```\na\n\nb\n\n# c\nd\n", .starts = {0}},
      {.name = "after a closed fence", .text = "~~~\na\n\nb\n~~~\n\nc\n", .starts = {0, 14}},
      {.name = "not into an HTML comment", .text = "<!--\n\nb\n\n# c\nd\n", .starts = {0}},
      {.name = "not into a script", .text = "<script>\n\nb\n\nc\n", .starts = {0}},
      {.name = "after an HTML block ended by a blank line", .text = "<div>\n\nb\n", .starts = {0, 7}},
      {.name = "before an open HTML block", .text = "a\n<!--\n\nb\n-->\n", .starts = {0, 2}},
      {.name = "before an open fence", .text = "a\n\n```\n\nb\n", .starts = {0, 3}},
      {.name = "not before an open fence after a setext heading",
       .text = "a\n-\n```\n\nb\n",
       .starts = {0}},
      {.name = "inside a block quote, before its blank lines",
       .text = "> a\n>\n> # b\n> \n> | x |\n> |---|\n>\t\nc\n",
       .starts = {0, 4, 12, 31}},
      {.name = "not inside a block quote, before a blank line that does not close",
       .text = "> a\n> ---\n>\n> - b\n>\n> ```\n>\n>     c\n>\n> > d\n>\n> <!--\n>\n> ***\n>\n",
       .starts = {0}},
      {.name = "inside nested block quotes, before their blank lines",
       .text = "> > a\n> >\n> > b\n>>\n> > > c\n> > >\n",
       .starts = {0, 6, 16, 27}},
      {.name = "not before a blank line of a quote around a nested one", .text = "> > a\n>\n", .starts = {0}},
      {.name = "not before a byte-order mark", .text = "a\n\n\xEF\xBB\xBF" "b\n", .starts = {0}},
      {.name = "no line end at the end", .text = "a\n\nb", .starts = {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markdown_piece_starts(c.text, 1), c.starts);
    EXPECT_EQ(events(c.text, 1), full_parse_events(c.text));
  }
}

// A piece grows past a block that cannot be cut (at least doubling at each try,
// so that the parsing stays linear), and the cutting goes on after it.
TEST(MarkdownPieces, AnOpenBlockMakesOnePiece) {
  std::string text = "```\n";
  for (int i = 0; i < 2000; ++i) text += "h\n\n";
  EXPECT_EQ(markdown_piece_starts(text, 1), std::vector<std::size_t>{0});
  std::string closed = text + "```\n\n";
  for (int i = 0; i < 2000; ++i) closed += "h\n\n";
  const auto starts = markdown_piece_starts(closed, 1);
  EXPECT_GT(starts.size(), 500u);
  EXPECT_EQ(events(closed, 1), events(closed, kWhole));
}

// The rows of a table are freed while it is read; the table and what follows
// keep their ranges, in a list item and after a paragraph that the table split.
TEST(MarkdownPieces, TablesKeepTheirRanges) {
  using T = MarkdownEventType;
  using M = MarkdownElement;
  struct Case {
    const char* name;
    std::string text;
    std::vector<MarkdownEvent> expected;
  };
  const std::vector<Case> cases = {
      {.name = "in a list item",
       .text = "- | a | b |\n  |---|---|\n  | x | y |\n  | x | y |\n  | x | y |\n\nText.\n",
       .expected = {{T::Start, M::ListItem, {0, 0}},    {T::Start, M::Table, {2, 59}},
                    {T::End, M::Table, {2, 59}},        {T::End, M::ListItem, {0, 0}},
                    {T::Start, M::Paragraph, {61, 66}}, {T::Inline, M::Inline, {61, 66}},
                    {T::End, M::Paragraph, {61, 66}}}},
      {.name = "splitting a paragraph",
       .text = "Para\n| a |\n|---|\n| x |\n| y |\n\nz\n",
       .expected = {{T::Start, M::Paragraph, {0, 0}},   {T::Inline, M::Inline, {0, 4}},
                    {T::End, M::Paragraph, {0, 0}},     {T::Start, M::Table, {0, 28}},
                    {T::End, M::Table, {0, 28}},        {T::Start, M::Paragraph, {30, 31}},
                    {T::Inline, M::Inline, {30, 31}},   {T::End, M::Paragraph, {30, 31}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(events(c.text, kWhole), c.expected);
    EXPECT_EQ(events(c.text, 1), c.expected);
  }
}

// The table extension's cost grows with the square of a line's cells, so the
// pipes of a line past the first 1024 are read as text: a table of up to that
// many columns stays a table, a longer row stays a row, and a header and
// delimiter row of more columns are no table but a paragraph.
TEST(MarkdownPieces, PipesPastALinesLimitAreText) {
  using T = MarkdownEventType;
  using M = MarkdownElement;
  auto row = [](int cells, const char* cell) {
    std::string line = "|";
    for (int i = 0; i < cells; ++i) line += std::string(cell) + "|";
    return line + "\n";
  };
  const std::string wide = row(1000, "a") + row(1000, "-") + row(1000, "x") + "\nText.\n";
  const auto wide_end = static_cast<std::uint64_t>(wide.size() - 8);
  EXPECT_EQ(events(wide, kWhole), (std::vector<MarkdownEvent>{
                                      {T::Start, M::Table, {0, wide_end}},
                                      {T::End, M::Table, {0, wide_end}},
                                      {T::Start, M::Paragraph, {wide_end + 2, wide_end + 7}},
                                      {T::Inline, M::Inline, {wide_end + 2, wide_end + 7}},
                                      {T::End, M::Paragraph, {wide_end + 2, wide_end + 7}}}));
  const std::string long_row = row(1, "a") + row(1, "-") + row(5000, "x");
  const auto long_end = static_cast<std::uint64_t>(long_row.size() - 1);
  EXPECT_EQ(events(long_row, kWhole), (std::vector<MarkdownEvent>{{T::Start, M::Table, {0, long_end}},
                                                                  {T::End, M::Table, {0, long_end}}}));
  const std::string too_wide = row(1100, "a") + row(1100, "-");
  const auto too_wide_end = static_cast<std::uint64_t>(too_wide.size() - 1);
  EXPECT_EQ(events(too_wide, kWhole), (std::vector<MarkdownEvent>{
                                          {T::Start, M::Paragraph, {0, too_wide_end}},
                                          {T::Inline, M::Inline, {0, too_wide_end}},
                                          {T::End, M::Paragraph, {0, too_wide_end}}}));
}

// One line of a generated document: block openers, their contents and closers
// of every kind, glued at random so that they also meet inside containers.
const std::vector<std::string>& line_fragments() {
  static const std::vector<std::string> fragments = {
      // paragraphs, headings, link reference definitions and their uses
      "Text", "more words", "a [ref] use", "[Ref] and [other][ref]", "[ref]: /url", "[ref]:",
      "/url \"title\"", "[other]: <u> 'x'", "[undefined]", "# Heading", "## H ##", "#", "###### x",
      "===", "---", "***", "- - -",
      // list items and block quotes
      "- ", "* ", "+ ", "1. ", "2) ", "10. ", "-", "  ", "   ", "> ", ">", "> > ",
      // code
      "```", "~~~", "```lang", "````", "    code", "\tcode", "        deeper",
      // HTML blocks, each kind with its end
      "<script>", "</script>", "<pre>", "</pre>", "<style>", "</style>", "<textarea>",
      "</textarea>", "<!--", "-->", "<?php", "?>", "<!DOCTYPE html>", "<![CDATA[", "]]>", ">",
      "<div>", "</div>", "<table>", "<custom-tag>", "</custom-tag>", "<a href=\"x\">",
      // tables
      "| a | b |", "|---|---|", "a | b", "--- | :---:", "| x |", "|-|", "\\|",
      // inline elements, some of them across lines, and hard line breaks
      "*em*", "**strong** ", "_a", "b_", "`code", "`", "<b>x</b>", "&amp;", "[link](/u)", "![i](",
      "a  ", "a\\",
      // odd bytes
      "\t", " \t", "\f", "\v", std::string(1, '\0'), "\xC3\xA9t\xC3\xA9", "\xEF\xBB\xBF", "\\",
  };
  return fragments;
}

// Most lines of a Quoted document sit in a block quote or one nested in it, a
// fifth of those blank, so that the quotes are cut at their blank lines; most of an Itemized one
// are indented to the content of a list item, with blank lines between, so
// that the item is cut there.
enum class Shape { Plain, Quoted, Itemized };

std::string random_document(std::mt19937& rng, Shape shape) {
  const auto& fragments = line_fragments();
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> lines(1, 80);
  std::uniform_int_distribution<int> glue(1, 3);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (int n = lines(rng); n > 0; --n) {
    const int roll = percent(rng);
    if (shape == Shape::Quoted && roll < 85) {
      text += roll < 10 ? ">" : roll < 17 ? "> >" : roll < 30 ? "> > " : "> ";
      if (roll >= 17) {
        for (int g = glue(rng); g > 0; --g) text += fragments[pick(rng)];
      }
    } else if (shape == Shape::Itemized && roll < 85) {
      if (roll >= 30) {
        text += roll < 40 ? "- " : roll < 45 ? "1. " : "  ";
        if (roll < 70) text += "Text ";
        for (int g = glue(rng); g > 0; --g) text += fragments[pick(rng)];
      }
    } else if (roll < 25) {
      // blank lines, so that there are places to cut
    } else {
      for (int g = glue(rng); g > 0; --g) text += fragments[pick(rng)];
    }
    const int end = percent(rng);
    text += end < 70 ? "\n" : end < 85 ? "\r\n" : end < 97 ? "\r" : "";
  }
  return text;
}

// Whatever the size of the pieces, the events are those of one full parse of
// the whole text, offsets included, though no piece runs the inline pass.
TEST(MarkdownPieces, RandomDocumentsGiveTheEventsOfAWholeParse) {
  std::mt19937 rng(20261219);
  std::size_t cuts = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_document(rng, static_cast<Shape>(round % 3));
    SCOPED_TRACE(testing::PrintToString(text));
    const auto whole = full_parse_events(text);
    for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{5}, std::size_t{40}, kWhole}) {
      SCOPED_TRACE(piece_bytes);
      ASSERT_EQ(events(text, piece_bytes), whole);
    }
    cuts += markdown_piece_starts(text, 1).size() - 1;
  }
  // The documents are cut often enough for the comparison to mean something.
  EXPECT_GT(cuts, 4000u);
}

}  // namespace
}  // namespace quorvel::core::internal
