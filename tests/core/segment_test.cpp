/*
 * Checks how a text is cut into blocks, sentences and tokens, in plain mode and as Markdown.
 * segment_plain and segment_markdown are tested for blocks alone, read_markdown_events for the
 * stream of block events, and segment_text for the full nesting with sentences and tokens. Tables
 * of small documents pin down the exact spans, while random texts are held against a simple
 * reference or against rules that must hold for any input. Spans are half-open byte ranges, and
 * span_text ends the process on a bad one, so several tests call it as a check.
 */
#include "core/segment.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/internal/markdown_events.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

// Used for failure messages. Without a default label, compilers that warn about unhandled
// enumerators point here when a kind is added.
const char* kind_name(BlockKind kind) {
  switch (kind) {
    case BlockKind::Paragraph: return "Paragraph";
    case BlockKind::Heading: return "Heading";
    case BlockKind::ListItem: return "ListItem";
    case BlockKind::BlockQuote: return "BlockQuote";
    case BlockKind::Code: return "Code";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// A block as its kind and the text it covers, so expectations read as Markdown.
struct Seen {
  BlockKind kind;
  std::string text;
  // Needed to compare whole vectors of blocks with a single EXPECT_EQ.
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Seen; without it a failure would print raw bytes.
void PrintTo(const Seen& seen, std::ostream* os) {
  *os << kind_name(seen.kind) << " \"" << seen.text << "\"";
}

// Copies each slice, so the result does not depend on the text staying alive. The span_text call
// also stops the run when a block is reversed, leaves the text or cuts a character.
std::vector<Seen> seen(const TextModel& model, std::string_view text) {
  std::vector<Seen> out;
  for (const Block& b : model.blocks())
    out.push_back({b.kind, std::string(span_text({b.start, b.end}, text))});
  return out;
}

// Short names keep the expectation tables below narrow enough to read beside their Markdown.
constexpr auto P = BlockKind::Paragraph;
constexpr auto H = BlockKind::Heading;
constexpr auto L = BlockKind::ListItem;
constexpr auto Q = BlockKind::BlockQuote;
constexpr auto C = BlockKind::Code;

// In the first row "A." is at 0 to 2, three line breaks and two spaces follow, and "B." is at 7 to
// 9. The span leaves out white space at both ends of a paragraph but keeps what lies between its
// lines.
TEST(SegmentPlain, SplitsAtBlankLinesAndTrimsEachParagraph) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
  } cases[] = {
      {.name = "blank lines and indentation",
       .text = "A.\n\n\n  B.  \n",
       .spans = {{0, 2}, {7, 9}}},
      {.name = "white space only", .text = " \n\t\n  \r\n", .spans = {}},
      {.name = "empty", .text = "", .spans = {}},
      {.name = "two lines, one paragraph", .text = "One\ntwo", .spans = {{0, 7}}},
      {.name = "indentation inside is kept", .text = "One\n   two\n", .spans = {{0, 10}}},
      {.name = "CRLF", .text = "One.\r\n\r\nTwo.\r\n", .spans = {{0, 4}, {8, 12}}},
      {.name = "Unicode blank line", .text = "A\n\u00a0\u3000\nB", .spans = {{0, 1}, {8, 9}}},
      {.name = "Unicode white space trimmed", .text = "\u2003caf\u00e9\u2003", .spans = {{3, 8}}},
      {.name = "no final line break", .text = "A\n\nB", .spans = {{0, 1}, {3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Span> got;
    const TextModel model = segment_plain(c.text);
    for (const Block& b : model.blocks()) {
      EXPECT_EQ(b.kind, P);
      // segment_plain leaves the sentences empty; they appear in the results of segment_text.
      EXPECT_TRUE(b.sentences.empty());
      got.push_back({b.start, b.end});
    }
    EXPECT_EQ(got, c.spans);
  }
}

// Paragraphs read character by character: a line is blank when it holds only
// white space, and a paragraph runs from the first character of its first line
// that is not white space to the end of the last such of its last line.
std::vector<Span> plain_paragraphs_by_characters(const std::string& text) {
  std::vector<Span> out;
  // The paragraph in progress, if the line before was not blank.
  std::optional<Span> open;
  // Start of the first character of the current line that is not white space; still unset at the
  // line's end means a blank line.
  std::optional<std::uint64_t> first;
  // Needs no reset between lines: it is read only when first is set, and the same character that
  // sets first also sets this.
  std::uint64_t last_end = 0;
  // Ends the current line. A blank line closes the open paragraph, if there is one, so several
  // blank lines in a row add nothing. Any other line opens a paragraph or moves the end of the
  // open one.
  const auto finish_line = [&] {
    if (!first) {
      if (open) out.push_back(*open);
      open.reset();
      return;
    }
    if (!open) open = Span{*first, 0};
    open->end = last_end;
    first.reset();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8(text, pos);
    if (!is_white_space(c.code_point)) {
      if (!first) first = pos;
      last_end = pos + c.length;
    }
    pos += c.length;
    // Only "\n" ends a line. A lone carriage return, a form feed or U+2028 counts as white space
    // within the line.
    if (c.code_point == '\n') finish_line();
  }
  // A last line without a break has not been finished by the loop.
  if (!text.empty() && text.back() != '\n') finish_line();
  // A paragraph that reaches the end of the text has no blank line after it to close it.
  if (open) out.push_back(*open);
  return out;
}

TEST(SegmentPlain, ParagraphsAreWhatACharacterByCharacterReadingFinds) {
  // Space and "\n" are listed twice, so they come up twice as often and blank lines between
  // paragraphs are frequent even in texts of at most 15 characters.
  const std::vector<std::string> alphabet = {"a", "Z", ".", " ", " ", "\t", "\n", "\n", "\r", "\v", "\f",
                                             "\u00a0", "\u0085", "\u2028", "\u3000", "\u00e9", "\u65e5"};
  std::mt19937 random(1219);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    std::vector<Span> got;
    const TextModel model = segment_plain(text);
    for (const Block& b : model.blocks()) got.push_back({b.start, b.end});
    ASSERT_EQ(got, plain_paragraphs_by_characters(text)) << "text: " << text;
  }
}

// The heading's span starts after the "# " marker, at 2, and ends before the line break.
TEST(SegmentMarkdown, HeadingAndParagraphOffsets) {
  const std::string text = "# Title\n\nText.";
  const TextModel model = segment_markdown(text);
  const BlockRange blocks = model.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].kind, H);
  EXPECT_EQ((Span{blocks[0].start, blocks[0].end}), (Span{2, 7}));
  EXPECT_EQ(blocks[1].kind, P);
  EXPECT_EQ((Span{blocks[1].start, blocks[1].end}), (Span{9, 14}));
}

// The kind follows the innermost container: a paragraph in a list item is a ListItem even inside a
// quote, while headings and code keep their own kind. Opening markers stay outside the block, but
// markers of continuation lines stay inside, since a block is one unbroken slice of the text.
// Fenced code includes its fences; indented code starts after its first indentation. Tables, HTML
// blocks, link definitions, thematic breaks and empty headings give no block.
TEST(SegmentMarkdown, BlocksOfEachConstruct) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the NUL row passes its length of 8 explicitly
    // and would otherwise stop after the "a".
    std::string text;
    std::vector<Seen> blocks;
  } cases[] = {
      {.name = "tight list", .text = "- one\n- two\n", .blocks = {{L, "one"}, {L, "two"}}},
      {.name = "loose list", .text = "- one\n\n- two\n", .blocks = {{L, "one"}, {L, "two"}}},
      {.name = "ordered list",
       .text = "1. First.\n2. Second.",
       .blocks = {{L, "First."}, {L, "Second."}}},
      {.name = "text after a nested list starts a new block",
       .text = "- a\n\n  - b\n\n  c\n",
       .blocks = {{L, "a"}, {L, "b"}, {L, "c"}}},
      {.name = "block quote keeps continuation markers",
       .text = "> One.\n> Two.\n",
       .blocks = {{Q, "One.\n> Two."}}},
      {.name = "lazy continuation", .text = "> a\nb\n", .blocks = {{Q, "a\nb"}}},
      {.name = "nested quote", .text = "> > inner\n> > more\n", .blocks = {{Q, "inner\n> > more"}}},
      {.name = "list inside a quote",
       .text = "> - item\n>   more\n",
       .blocks = {{L, "item\n>   more"}}},
      {.name = "heading inside a quote",
       .text = "> # Title\n> Text.\n",
       .blocks = {{H, "Title"}, {Q, "Text."}}},
      {.name = "heading in a list item", .text = "- # T2\n", .blocks = {{H, "T2"}}},
      {.name = "fenced code, then a paragraph",
       .text = "```js\nlet x;\n```\nAfter.\n",
       .blocks = {{C, "```js\nlet x;\n```"}, {P, "After."}}},
      {.name = "unclosed fence runs to the end",
       .text = "Intro.\n\n~~~\ncode\n",
       .blocks = {{P, "Intro."}, {C, "~~~\ncode"}}},
      {.name = "indented code",
       .text = "    code\n    more\n\n\nText.",
       .blocks = {{C, "code\n    more"}, {P, "Text."}}},
      {.name = "open fence in a list item",
       .text = "- ```\n  x\n- b\n",
       .blocks = {{C, "```\n  x"}, {L, "b"}}},
      {.name = "open fence before a lazy line",
       .text = "> ```\n> x\nlazy\n",
       .blocks = {{C, "```\n> x"}, {P, "lazy"}}},
      {.name = "open fence before a table",
       .text = "- ```\n  x\nText\n| a |\n|---|\n",
       .blocks = {{C, "```\n  x"}, {P, "Text"}}},
      {.name = "code in a quote",
       .text = "> ```\n> x\n> ```\n",
       .blocks = {{C, "```\n> x\n> ```"}}},
      {.name = "pipe table gives no block",
       .text = "| a | b |\n|---|---|\n| 1 | 2 |\n",
       .blocks = {}},
      {.name = "table under a paragraph line",
       .text = "Intro text\nmore\n| a |\n|---|\n| 1 |\n\nAfter.",
       .blocks = {{P, "Intro text\nmore"}, {P, "After."}}},
      // The parser hands such a paragraph back with "\|" unescaped; it once gave no block.
      {.name = "escaped pipes under a table's paragraph",
       .text = "A \\\\| b \\| c\n\\| more \\|\n| a |\n|---|\n",
       .blocks = {{P, "A \\\\| b \\| c\n\\| more \\|"}}},
      {.name = "table in a quote", .text = "> Note\n> | x |\n> |---|\n", .blocks = {{Q, "Note"}}},
      {.name = "HTML block gives no block",
       .text = "<div>\nhi\n</div>\n\nText.",
       .blocks = {{P, "Text."}}},
      {.name = "empty heading", .text = "#\n\n# #\n\nText.", .blocks = {{P, "Text."}}},
      {.name = "closing sequence", .text = "## Title ##  \n", .blocks = {{H, "Title"}}},
      {.name = "escaped closing hash stays", .text = "# Title \\#\n", .blocks = {{H, "Title \\#"}}},
      {.name = "setext heading",
       .text = "Title\nmore\n=====\n\nText.",
       .blocks = {{H, "Title\nmore"}, {P, "Text."}}},
      {.name = "setext heading at the end", .text = "Title\n===", .blocks = {{H, "Title"}}},
      {.name = "setext heading, then text",
       .text = "Title\n---\nText\n",
       .blocks = {{H, "Title"}, {P, "Text"}}},
      {.name = "setext heading after a definition",
       .text = "[a]: /u\nTitle\n===\n",
       .blocks = {{H, "Title"}}},
      {.name = "setext heading under an ATX one",
       .text = "# a\na\n===",
       .blocks = {{H, "a"}, {H, "a"}}},
      {.name = "setext heading in a list item",
       .text = "- Title\n  ===\n- b",
       .blocks = {{H, "Title"}, {L, "b"}}},
      {.name = "setext heading in a quote", .text = "> a\n> b\n> ===\n", .blocks = {{H, "a\n> b"}}},
      // A form feed line is no blank line to the parser; it once cut the block
      // to its first line.
      {.name = "form-feed line at a paragraph's end",
       .text = "One\ntwo.\n\f\n\nNext.",
       .blocks = {{P, "One\ntwo."}, {P, "Next."}}},
      {.name = "form-feed line above a setext underline",
       .text = "One\ntwo\n\f\n===\n",
       .blocks = {{H, "One\ntwo"}}},
      {.name = "thematic break",
       .text = "One.\n\n***\n\nTwo.",
       .blocks = {{P, "One."}, {P, "Two."}}},
      {.name = "thematic break right after a line",
       .text = "One.\n***\nTwo.",
       .blocks = {{P, "One."}, {P, "Two."}}},
      {.name = "reference definition",
       .text = "[x]: /url\n   Text here.\n",
       .blocks = {{P, "Text here."}}},
      {.name = "definition only", .text = "[x]: /url\n", .blocks = {}},
      {.name = "inline markup at both ends",
       .text = "*Bold* start, [a link](http://x) and `code`\n",
       .blocks = {{P, "*Bold* start, [a link](http://x) and `code`"}}},
      {.name = "trailing blanks and hard break", .text = "a  \nb   \n", .blocks = {{P, "a  \nb"}}},
      {.name = "CRLF",
       .text = "# T\r\n\r\nLine one\r\nline two\r\n",
       .blocks = {{H, "T"}, {P, "Line one\r\nline two"}}},
      {.name = "lone CR ends a line", .text = "# T\rText.", .blocks = {{H, "T"}, {P, "Text."}}},
      {.name = "tab after quote marker",
       .text = ">\tquoted\n>\tmore\n",
       .blocks = {{Q, "quoted\n>\tmore"}}},
      {.name = "tab after list marker",
       .text = "-\titem\n\n\tmore\n",
       .blocks = {{L, "item"}, {L, "more"}}},
      {.name = "multibyte",
       .text = "# Caf\u00e9 \u2615\n\n\u201cQuoted.\u201d",
       .blocks = {{H, "Caf\u00e9 \u2615"}, {P, "\u201cQuoted.\u201d"}}},
      {.name = "NUL byte",
       .text = std::string("a\0b\n\n# T", 8),
       .blocks = {{P, std::string("a\0b", 3)}, {H, "T"}}},
      {.name = "white space only", .text = "  \n\n\t\n", .blocks = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares kinds and texts, not offsets. In "# a\na\n===" both headings read "a", so a mix-up
    // of the two would not show here; the tests with explicit spans cover offsets.
    EXPECT_EQ(seen(segment_markdown(c.text), c.text), c.blocks);
  }
}

// The mark takes three bytes and belongs to no block, so "Hello." is at 3 to 9 and "Next" at 13 to
// 17. Offsets refer to the text as passed in, mark included.
TEST(SegmentMarkdown, ByteOrderMarkDoesNotShiftOffsets) {
  const std::string text = "\xEF\xBB\xBFHello.\n\n# Next";
  const TextModel model = segment_markdown(text);
  const BlockRange blocks = model.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].kind, P);
  EXPECT_EQ((Span{blocks[0].start, blocks[0].end}), (Span{3, 9}));
  EXPECT_EQ(blocks[1].kind, H);
  EXPECT_EQ((Span{blocks[1].start, blocks[1].end}), (Span{13, 17}));
}

// Every block of a mixed document lies inside the text, on character
// boundaries, in order, without overlap, and starts and ends on something other
// than white space.
TEST(SegmentMarkdown, BlocksAreOrderedDisjointAndTrimmed) {
  const std::string text =
      "# Heading \xC3\xA9 #\n\nIntro *with* emphasis\ncontinued.\n\n"
      "> Quote line one.\n> > nested \xE2\x80\x94 line\n> back\n\n"
      "1. item\n   lazy\n2. second\n   - nested\n\n     para\n\n"
      "```\nfenced\n```\n    \n| a | b |\n|---|---|\n| x | y |\n\n<p>html</p>\n\n---\n"
      "Setext\n---\n\n[ref]: /u\nTail.  ";
  const TextModel model = segment_markdown(text);
  const BlockRange blocks = model.blocks();
  // Keeps the loop below from passing because hardly any block was found.
  ASSERT_GE(blocks.size(), 10u);
  std::uint64_t previous_end = 0;
  for (const Block& b : blocks) {
    SCOPED_TRACE(std::string(span_text({b.start, b.end}, text)));
    // Equality is allowed: blocks may touch but not overlap. The next check rules out empty
    // blocks.
    EXPECT_GE(b.start, previous_end);
    EXPECT_LT(b.start, b.end);
    const std::string_view slice = span_text({b.start, b.end}, text);
    EXPECT_EQ(trim_white_space(slice), slice);
    previous_end = b.end;
  }
}

// Leaf blocks report both ends; nothing comes from inside paragraphs or tables.
TEST(MarkdownEvents, FlatStreamOfBlocks) {
  using internal::MarkdownElement;
  using internal::MarkdownEvent;
  using internal::MarkdownEventType;
  constexpr auto S = MarkdownEventType::Start;
  constexpr auto E = MarkdownEventType::End;
  const std::string text = "> *a* b\n\n| x |\n|---|\n| y |\n\n```\nc\n```\n";
  std::vector<std::pair<MarkdownEventType, MarkdownElement>> got;
  // Filled for the Start event of a code block only, so each code block appears once.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // of Inline and CodeBlock
  internal::read_markdown_events(text, [&](const MarkdownEvent& e) {
    got.emplace_back(e.type, e.element);
    if (e.type == MarkdownEventType::Inline ||
        (e.element == MarkdownElement::CodeBlock && e.type == S)) {
      ranges.emplace_back(e.range.start, e.range.end);
    }
  });
  const std::vector<std::pair<MarkdownEventType, MarkdownElement>> expected = {
      {S, MarkdownElement::BlockQuote},
      {S, MarkdownElement::Paragraph},
      {MarkdownEventType::Inline, MarkdownElement::Inline},
      {E, MarkdownElement::Paragraph},
      {E, MarkdownElement::BlockQuote},
      {S, MarkdownElement::Table},
      {E, MarkdownElement::Table},
      {S, MarkdownElement::CodeBlock},
      {E, MarkdownElement::CodeBlock},
  };
  EXPECT_EQ(got, expected);
  // The inline range starts after the "> " marker, at 2. The code range runs from the opening
  // fence at 28 to the end of the closing one at 37, without the last line break.
  EXPECT_EQ(ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 7}, {28, 37}}));
}

// Documents stitched from Markdown fragments at random: whatever the parser makes
// of them, blocks stay ordered and disjoint, sentences lie inside their block and
// tokens inside their sentence, all on character boundaries.
TEST(SegmentText, RandomDocumentsKeepSpansNested) {
  // Markers, fences, table rows, underlines and sentence ends can land next to each other in any
  // order. The last piece is built from a count because a literal holding just a NUL would give an
  // empty string.
  const std::vector<std::string> pieces = {
      "> ",     "- ",       "1. ",   "# ",    "===",     "---",
      "```",    "~~~",      "\n",    "\n\n",  " ",       "  ",
      "\t",     "    ",     "| a |", "|---|", "[x]: /u", "\r\n",
      "\r",     "Word",     "B. ",   "v. ",   "e.g. ",   "\u00e9t\u00e9",
      "\u2014", "*",        "`",     "\\",    "<div>",   "***",
      "(a). ",  "Wait... ", "? ",    "\"",    "\u201d",  std::string(1, '\0'),
  };
  std::mt19937 rng(20240611);
  // Both bounds are inclusive, hence the minus one. Distributions may differ between standard
  // libraries, so the same seed can give other documents elsewhere; the trace prints the text to
  // make a failure repeatable.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    for (const bool markdown : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (markdown ? "markdown " : "plain ") << testing::PrintToString(text));
      std::uint64_t previous_end = 0;
      const TextModel model = segment_text(text, markdown);
      for (const Block& b : model.blocks()) {
        // The order checks come before span_text, so a reversed block is reported as a normal
        // failure and does not end the process.
        ASSERT_LE(previous_end, b.start);
        ASSERT_LT(b.start, b.end);
        // The result is dropped on purpose. The call is here for its own check, which ends the
        // process if the span leaves the text or cuts a character.
        span_text({b.start, b.end}, text);
        previous_end = b.end;
        // Starting from the block's start makes the first comparison below also check that no
        // sentence begins before its block.
        std::uint64_t sentence_end = b.start;
        for (const Sentence& s : b.sentences) {
          ASSERT_LE(sentence_end, s.start);
          ASSERT_LT(s.start, s.end);
          ASSERT_LE(s.end, b.end);
          span_text({s.start, s.end}, text);
          sentence_end = s.end;
          // Works like sentence_end one level down: the first token may not begin before its
          // sentence, and later ones may touch but not overlap.
          std::uint64_t token_end = s.start;
          for (const Token& t : s.tokens) {
            ASSERT_LE(token_end, t.start);
            ASSERT_LT(t.start, t.end);
            ASSERT_LE(t.end, s.end);
            span_text({t.start, t.end}, text);
            token_end = t.end;
          }
        }
      }
    }
  }
}

// The code block contains two full stops and still gets no sentences, while the paragraph and the
// list item are split into two each.
TEST(SegmentText, AddsSentencesExceptToCode) {
  const std::string text =
      "Intro. Second one.\n\n```\nNot. Sentences.\n```\n\n- Item one. Item two.";
  const TextModel model = segment_text(text, true);
  const BlockRange blocks = model.blocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].sentences.size(), 2u);
  EXPECT_EQ(blocks[1].kind, C);
  EXPECT_TRUE(blocks[1].sentences.empty());
  EXPECT_EQ(blocks[2].sentences.size(), 2u);
  // The last sentence ends with the text, where no white space follows its full stop.
  EXPECT_EQ(span_text({blocks[2].sentences[1].start, blocks[2].sentences[1].end}, text),
            "Item two.");
}

TEST(SegmentText, PlainModeSplitsAtBlankLinesOnly) {
  const std::string text = "# Not a heading. Two.\n\n- not a list";
  const TextModel model = segment_text(text, false);
  const BlockRange blocks = model.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  // In plain mode the "#" is ordinary text, so the block starts at 0 and not after a marker.
  // Likewise the line with the dash stays a Paragraph.
  EXPECT_EQ(blocks[0].start, 0u);
  EXPECT_EQ(blocks[0].sentences.size(), 2u);
  EXPECT_EQ(blocks[1].kind, P);
}

// Inside a block quote the markers of continuation lines read as white space,
// so a sentence can end at a line end; the block itself keeps its span.
TEST(SegmentText, QuoteMarkersDoNotHideSentenceEnds) {
  struct Case {
    const char* name;
    std::string text;
    bool markdown;
    std::vector<std::string> sentences;
  } cases[] = {
      {.name = "quote", .text = "> One.\n> Two.", .markdown = true, .sentences = {"One.", "Two."}},
      {.name = "nested quote",
       .text = "> > One.\n> > Two.",
       .markdown = true,
       .sentences = {"One.", "Two."}},
      {.name = "list in a quote",
       .text = "> - One.\n>   Two.",
       .markdown = true,
       .sentences = {"One.", "Two."}},
      {.name = "outside a quote a > is text",
       .text = "One.\n> Two.",
       .markdown = false,
       .sentences = {"One.\n> Two."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextModel model = segment_text(c.text, c.markdown);
    const BlockRange blocks = model.blocks();
    // Stops the test before blocks[0] is read if no block was found.
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<std::string> got;
    for (const Sentence& s : blocks[0].sentences) {
      got.emplace_back(span_text({s.start, s.end}, c.text));
      // Outside Markdown mode ">" belongs to the text and may be a token, so the check below does
      // not apply.
      if (!c.markdown) continue;
      for (const Token& t : s.tokens) EXPECT_NE(span_text({t.start, t.end}, c.text), ">");
    }
    EXPECT_EQ(got, c.sentences);
  }
}

// The last character fills bytes 5 and 6, so the size is 7. An empty span at the very end is
// allowed and gives an empty slice.
TEST(SpanText, SlicesTheText) {
  EXPECT_EQ(span_text({2, 5}, "a caf\u00e9"), "caf");
  EXPECT_EQ(span_text({7, 7}, "a caf\u00e9"), "");
}

// For the same seven-byte text, 9 is past the end and 6 falls inside the last character.
TEST(SpanTextDeathTest, BadSpansEndTheProcess) {
  struct Case {
    const char* name;
    Span span;
  } cases[] = {
      {.name = "reversed", .span = {3, 2}},
      {.name = "past the end", .span = {0, 9}},
      {.name = "inside a character", .span = {0, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call runs in a child process, so the loop goes on after an exit. The child must end
    // with code 101 and print a message that contains "not valid".
    EXPECT_EXIT(span_text(c.span, "a caf\u00e9"), testing::ExitedWithCode(101), "not valid");
  }
}

}  // namespace
}  // namespace quorvel::core
