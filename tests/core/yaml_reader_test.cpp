/*
 * Checks how YAML text becomes a tree of nodes and how the typed readers turn single nodes into
 * numbers, text and lists. Successful reads mostly go through read_one, which hands back the root
 * node, and refused texts through read_error, which hands back the message. Later tests take
 * values out of a root mapping by position, so the order of keys in their sample texts matters.
 * The last test covers the quoting of text for messages and needs no YAML.
 */
#include "core/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/quoted_text.h"
#include "core/yaml_value.h"

namespace quorvel::core {
namespace {

// A failed read is recorded as a test failure and gives a default node, so the caller carries on.
// Callers therefore check sizes with ASSERT_EQ or use at(), which throws where plain indexing
// would read past the end.
YamlNode read_one(const std::string& text) {
  auto doc = read_yaml(text);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : to_string(doc.error()));
  if (!doc.ok() || !doc->has_value()) return {};
  // The first star opens the result and the second the optional inside it, which is empty when the
  // text holds no document.
  return **doc;
}

std::string read_error(const std::string& text) {
  auto doc = read_yaml(text);
  if (doc.ok()) return "(read)";
  return to_string(doc.error());
}

TEST(YamlReader, KeepsStylePositionAndOrder) {
  const YamlNode root = read_one("b: 'x'\na: \"~\"\nc:\n  - plain\n  - |\n    block\n");
  ASSERT_EQ(root.kind, YamlNodeKind::Mapping);
  ASSERT_EQ(root.entries.size(), 3u);
  EXPECT_EQ(root.entries[0].first.text, "b");
  EXPECT_EQ(root.entries[0].second.style, ScalarStyle::SingleQuoted);
  EXPECT_EQ(root.entries[1].second.text, "~");
  EXPECT_EQ(root.entries[1].second.style, ScalarStyle::DoubleQuoted);
  EXPECT_EQ(root.entries[1].first.mark, (YamlMark{2, 1}));
  // Lines and columns count from 1, and the mark of a quoted value is its opening quote.
  EXPECT_EQ(root.entries[1].second.mark, (YamlMark{2, 4}));
  const YamlNode& list = root.entries[2].second;
  ASSERT_EQ(list.kind, YamlNodeKind::Sequence);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].style, ScalarStyle::Plain);
  // A literal block loses its indentation but keeps its final line break.
  EXPECT_EQ(list.items[1].text, "block\n");
  EXPECT_EQ(list.items[1].style, ScalarStyle::Literal);
}

TEST(YamlReader, NoDocumentGivesNoNode) {
  for (const char* text : {"", "\n\n", "# only a comment\n"}) {
    SCOPED_TRACE(text);
    auto doc = read_yaml(text);
    ASSERT_TRUE(doc.ok());
    EXPECT_FALSE(doc->has_value());
  }
}

TEST(YamlReader, ExpandsAliasesAndResolvesTags) {
  const YamlNode root = read_one("a: &x [1, 2]\nb: *x\nc: !!str 42\n");
  ASSERT_EQ(root.entries.size(), 3u);
  // The alias stands for a full copy of the anchored list, not for a link to it.
  EXPECT_EQ(root.entries[1].second.items.size(), 2u);
  EXPECT_EQ(root.entries[2].second.tag, "tag:yaml.org,2002:str");
  // The explicit tag overrides the plain spelling, so 42 is a string here.
  EXPECT_TRUE(is_yaml_string(root.entries[2].second));
}

// Builds a short text that grows tenfold per level when its aliases are expanded. Level 0 has 10
// scalars and level 1 has 100, so laughs(9), whose last key is a8, would reach 10^9.
std::string laughs(int levels) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < levels; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 0; k < 9; ++k) text += ", " + prev;
    text += "]\n";
  }
  return text;
}

TEST(YamlReader, RefusesHostileTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {.name = "alias bomb", .text = laughs(9), .error = "repetition limit exceeded at line 5 column 40"},
      {.name = "deep nesting",
       .text = std::string(200, '[') + std::string(200, ']'),
       .error = "recursion limit exceeded at line 1 column 129"},
      {.name = "unknown anchor", .text = "a: *nowhere\n", .error = "unknown anchor at line 1 column 4"},
      {.name = "two documents",
       .text = "a: 1\n--- \nb: 2\n",
       .error = "deserializing from YAML containing more than one document is not supported at line 2 column 1"},
      {.name = "syntax",
       .text = "a: [1, 2\n",
       .error = "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 "
                "column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.text), c.error);
  }
}

TEST(YamlValue, PlainScalarsByCoreSchema) {
  struct Case {
    const char* text;
    bool is_string;
    std::string found;
  };
  // Only certain spellings count as null, so Null does and nULL is a string; yes and 1_000 are
  // strings too. Quotes make any scalar a string. Numbers are described as written, so 0x1F is not
  // turned into 31.
  const Case cases[] = {
      {.text = "a: ~", .is_string = false, .found = "unit value"},
      {.text = "a:", .is_string = false, .found = "unit value"},
      {.text = "a: Null", .is_string = false, .found = "unit value"},
      {.text = "a: nULL", .is_string = true, .found = "string \"nULL\""},
      {.text = "a: '~'", .is_string = true, .found = "string \"~\""},
      {.text = "a: true", .is_string = false, .found = "boolean `true`"},
      {.text = "a: yes", .is_string = true, .found = "string \"yes\""},
      {.text = "a: 42", .is_string = false, .found = "integer `42`"},
      {.text = "a: 0x1F", .is_string = false, .found = "integer `0x1F`"},
      {.text = "a: -1.5e3", .is_string = false, .found = "floating point `-1.5e3`"},
      {.text = "a: .inf", .is_string = false, .found = "floating point `.inf`"},
      {.text = "a: \"8\"", .is_string = true, .found = "string \"8\""},
      {.text = "a: 1_000", .is_string = true, .found = "string \"1_000\""},
      {.text = "a: [x]", .is_string = false, .found = "sequence"},
      {.text = "a: {x: 1}", .is_string = false, .found = "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const YamlNode value = read_one(c.text).entries.at(0).second;
    EXPECT_EQ(is_yaml_string(value), c.is_string);
    EXPECT_EQ(describe_found(value), c.found);
  }
}

TEST(YamlValue, NumbersAndWholeNumbers) {
  // Each key is on its own line, so the line number in an error also tells which value was read.
  const YamlNode root = read_one("a: 8\nb: 2.5\nc: '8'\nd: -3\ne: 1.5\nf: 18446744073709551616\ng: -0\n");
  auto value = [&](std::size_t i) { return root.entries.at(i).second; };
  EXPECT_EQ(*read_number(value(0), "a"), 8.0);
  EXPECT_EQ(*read_number(value(1), "b"), 2.5);
  EXPECT_EQ(to_string(read_number(value(2), "c").error()),
            "c: invalid type: string \"8\", expected f64 at line 3 column 4");
  EXPECT_EQ(*read_unsigned(value(0), "a"), 8u);
  // A negative integer has the right type but is out of range, so it is an invalid value; 1.5
  // below is an invalid type. The integer 2^64 is one too large for u64 and is again an invalid
  // value.
  EXPECT_EQ(to_string(read_unsigned(value(3), "d").error()),
            "d: invalid value: integer `-3`, expected u64 at line 4 column 4");
  EXPECT_EQ(to_string(read_unsigned(value(4), "e").error()),
            "e: invalid type: floating point `1.5`, expected u64 at line 5 column 4");
  EXPECT_EQ(to_string(read_unsigned(value(5), "f").error()),
            "f: invalid value: integer `18446744073709551616`, expected u64 at line 6 column 4");
  EXPECT_EQ(*read_unsigned(value(6), "g"), 0u);
}

TEST(YamlValue, TextForms) {
  const YamlNode root = read_one("a: 42\nb: ~\nc: '~'\nd: [x, 1, true, ~]\ne:\nf: ~\n");
  auto value = [&](std::size_t i) { return root.entries.at(i).second; };
  EXPECT_EQ(*read_text(value(0), "a"), "42");
  // Plain text reading returns a null as it was spelled; only the optional reader turns it into no
  // value, and a quoted "~" stays text even there.
  EXPECT_EQ(*read_text(value(1), "b"), "~");
  EXPECT_EQ(*read_optional_text(value(1), "b"), std::nullopt);
  EXPECT_EQ(*read_optional_text(value(2), "c"), "~");
  EXPECT_EQ(*read_text_list(value(3), "d"), (std::vector<std::string>{"x", "1", "true", "~"}));
  // A key with nothing after it reads as an empty list, but a written "~" is refused below,
  // although both are null.
  EXPECT_EQ(*read_text_list(value(4), "e"), std::vector<std::string>{});
  EXPECT_EQ(to_string(read_text_list(value(5), "f").error()),
            "f: invalid type: unit value, expected a sequence at line 6 column 4");
  EXPECT_EQ(to_string(read_text(value(3), "d").error()),
            "d: invalid type: sequence, expected a string at line 4 column 4");
}

TEST(QuotedText, EscapesWhatWouldNotPrint) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {.text = "plain é —", .quoted = "\"plain é —\""},
      {.text = "a\"b\\c", .quoted = "\"a\\\"b\\\\c\""},
      {.text = "\t\n\r", .quoted = "\"\\t\\n\\r\""},
      {.text = std::string("\0x", 2), .quoted = "\"\\0x\""},
      {.text = "\x1b[31m", .quoted = "\"\\u{1b}[31m\""},
      {.text = "a\u00a0b\u200bc", .quoted = "\"a\\u{a0}b\\u{200b}c\""},
      {.text = "bad\xff", .quoted = "\"bad\\x{ff}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quote_text(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace quorvel::core
