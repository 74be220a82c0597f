/*
 * Checks the path from a rule's text to a loaded definition, and above all the exact error
 * messages. parse_rule_file looks for the fences, reads the YAML between them and validates the
 * result; load_rule_file starts from a path on disk. load_error runs the whole parse and reduces
 * it to one string, whereas read_def and def_of stop before validation so that value forms can be
 * studied on incomplete rules. Positions in YAML errors count from the line after the opening
 * fence.
 */
#include "core/rule_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rule_text.h"
#include "core/yaml_reader.h"

namespace quorvel::core {
namespace {

// Folds both outcomes into one string, so a table can expect success and failure in the same
// column. The path x.md is just a label that prefixes the messages.
std::string load_error(const std::string& text) {
  auto def = parse_rule_file("x.md", text);
  if (def.ok()) return "(loaded)";
  return display_load_error(def.error());
}

// Reads a front matter without validating it, to see the value forms alone.
Result<RuleDef, YamlError> read_def(const std::string& yaml) {
  auto document = read_yaml(yaml);
  if (!document) return fail(document.error());
  return read_rule_def(*document);
}

// Supplies id and engine ahead of the field under test. A failed read marks the test as failed and
// yields a default definition, so later comparisons still run instead of touching a missing value.
RuleDef def_of(const std::string& yaml) {
  auto def = read_def("id: a\nengine: phrase\n" + yaml);
  EXPECT_TRUE(def.ok()) << (def.ok() ? "" : to_string(def.error()));
  return def.ok() ? *def : RuleDef{};
}

TEST(RuleText, FencesAndLayout) {
  struct Case {
    const char* name;
    std::string text;
    std::string result;
  };
  const std::string start = "x.md: frontmatter: a rule file must start with YAML frontmatter between --- fences";
  const std::string closing = "x.md: frontmatter: missing closing --- fence";
  // A fence is a line of exactly three hyphens once surrounding whitespace is trimmed, and
  // no-break spaces, tabs and a carriage return count as whitespace. A byte-order mark does not,
  // so a text that begins with one has no opening fence. The search for the closing fence passes
  // over four hyphens and then reports it as missing. Invalid UTF-8 is reported as a YAML problem,
  // not as a missing fence.
  const Case cases[] = {
      {.name = "empty", .text = "", .result = start},
      {.name = "blank first line", .text = "\n---\nid: a\n---\n", .result = start},
      {.name = "byte-order mark", .text = "\xEF\xBB\xBF---\nid: a\n---\n", .result = start},
      {.name = "four hyphens", .text = "----\nid: a\n---\n", .result = start},
      {.name = "spaced hyphens", .text = "- - -\nid: a\n---\n", .result = start},
      {.name = "hyphens then text", .text = "--- x\nid: a\n---\n", .result = start},
      {.name = "only the opening fence", .text = "---", .result = closing},
      {.name = "no closing fence", .text = "---\nid: a\nengine: phrase\n----\n", .result = closing},
      {.name = "spaced fences", .text = "  ---  \nid: a\nengine: phrase\npatterns: [x]\n---\t\r\n", .result = "(loaded)"},
      {.name = "no-break spaces", .text = "\u00a0---\nid: a\nengine: phrase\npatterns: [x]\n---\u00a0", .result = "(loaded)"},
      {.name = "closing fence without line feed", .text = "---\nid: a\nengine: phrase\npatterns: [x]\n---", .result = "(loaded)"},
      {.name = "not UTF-8", .text = "---\nid: \xff\n---\n", .result = "x.md: invalid YAML: file is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load_error(c.text), c.result);
  }
}

TEST(RuleText, CarriageReturnsReadLikeLineFeeds) {
  const std::string lf =
      "---\nid: a\nengine: inferential\nrubric: |\n  one\n  two\n---\n## Flag examples\n- f1\n- f2\n- f3\n"
      "## Pass examples\n- p1\n- p2\n- p3\n";
  std::string crlf;
  // Only the line endings change, so any difference between the two parsed rules comes from them.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto a = parse_rule_file("x.md", lf);
  auto b = parse_rule_file("x.md", crlf);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->rubric, "one\ntwo\n");
  EXPECT_EQ(a->pass_examples, (std::vector<std::string>{"p1", "p2", "p3"}));
  // A lone carriage return stays in its line.
  EXPECT_EQ(split_rule_lines("a\rb\r\nc"), (std::vector<std::string_view>{"a\rb", "c"}));
}

// Two functions answer the same question from different input, a whole text and one split line.
// They must agree, or a text could count as fenced in one place and not in the other.
TEST(RuleText, OneFenceTestForParserAndWrapping) {
  struct Case {
    std::string text;
    bool fenced;
  };
  const Case cases[] = {
      {.text = "---\nid: a", .fenced = true},       {.text = "  ---\t\r\nid: a", .fenced = true},
      {.text = "---", .fenced = true},              {.text = "\n---\nid: a", .fenced = false},
      {.text = "----\nid: a", .fenced = false},     {.text = "--- id: a", .fenced = false},
      {.text = "id: a\n---\n", .fenced = false},    {.text = "", .fenced = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(starts_with_fence(c.text), c.fenced);
    const auto lines = split_rule_lines(c.text);
    EXPECT_EQ(!lines.empty() && is_fence_line(lines[0]), c.fenced);
  }
}

TEST(RuleFile, ReaderMessages) {
  struct Case {
    const char* name;
    std::string front;  // the front-matter lines
    std::string result;
  };
  // Spells out the accepted keys in the order the reader reports them. Four expectations below
  // share it, so a field added to the reader is added here once.
  const std::string all =
      "one of `id`, `engine`, `scope`, `severity`, `intent`, `description`, `rationale`, `docs`, `message`, "
      "`examples`, `patterns`, `allow_context`, `threshold`, `metric`, `params`, `direction`, `granularity`, "
      "`rubric`, `flag_examples`, `pass_examples`, `explanation`";
  const Case cases[] = {
      {.name = "empty", .front = "", .result = "x.md: missing required field `id`"},
      {.name = "comments only", .front = "# nothing\n\n", .result = "x.md: missing required field `id`"},
      {.name = "neither id nor engine", .front = "scope: text\n", .result = "x.md: missing required field `id`"},
      {.name = "no engine", .front = "id: a\n", .result = "x.md: missing required field `engine`"},
      {.name = "capital E",
       .front = "id: a\nEngine: phrase\n",
       .result = "x.md: Engine: unknown field `Engine`, expected " + all + " at line 2 column 1"},
      {.name = "camel case",
       .front = "id: a\nflagExamples: []\n",
       .result = "x.md: flagExamples: unknown field `flagExamples`, expected " + all + " at line 2 column 1"},
      {.name = "fix_template at the top",
       .front = "fix_template: x\n",
       .result = "x.md: fix_template: unknown field `fix_template`, expected " + all + " at line 1 column 1"},
      {.name = "number key",
       .front = "1: x\n",
       .result = "x.md: 1: unknown field `1`, expected " + all + " at line 1 column 1"},
      {.name = "duplicate key",
       .front = "id: a\nseverity: error\nengine: phrase\nseverity: warning\n",
       .result = "x.md: invalid YAML: duplicate field `severity` at line 4 column 1"},
      {.name = "sequence key",
       .front = "? [a]\n: x\n",
       .result = "x.md: invalid YAML: invalid type: sequence, expected field identifier at line 1 column 3"},
      {.name = "sequence document",
       .front = "- a\n",
       .result = "x.md: invalid YAML: invalid type: sequence, expected struct RuleDef at line 1 column 1"},
      {.name = "scalar document",
       .front = "hello\n",
       .result = "x.md: invalid YAML: invalid type: string \"hello\", expected struct RuleDef at line 1 column 1"},
      {.name = "id a sequence",
       .front = "id: [a]\n",
       .result = "x.md: invalid YAML: id: invalid type: sequence, expected a string at line 1 column 5"},
      {.name = "description a map",
       .front = "description: {a: b}\n",
       .result = "x.md: invalid YAML: description: invalid type: map, expected a string at line 1 column 14"},
      {.name = "empty examples",
       .front = "id: a\nengine: phrase\nexamples:\n",
       .result = "x.md: invalid YAML: examples: data did not match any variant of untagged enum OneOrMany at "
                 "line 3 column 10"},
      {.name = "one-item example",
       .front = "examples: [a]\n",
       .result = "x.md: invalid YAML: examples: data did not match any variant of untagged enum OneOrMany at "
                 "line 1 column 11"},
      {.name = "number pattern",
       .front = "patterns: [x, 42]\n",
       .result = "x.md: invalid YAML: patterns[1]: data did not match any variant of untagged enum PatternDef at "
                 "line 1 column 15"},
      {.name = "detailed pattern without pattern",
       .front = "patterns:\n  - message: m\n",
       .result = "x.md: invalid YAML: patterns[0]: data did not match any variant of untagged enum PatternDef at "
                 "line 2 column 5"},
      {.name = "null patterns",
       .front = "patterns: ~\n",
       .result = "x.md: invalid YAML: patterns: invalid type: unit value, expected a sequence at line 1 column 11"},
      {.name = "null flag examples",
       .front = "flag_examples: ~\n",
       .result = "x.md: invalid YAML: flag_examples: invalid type: unit value, expected a sequence at line 1 "
                 "column 16"},
      {.name = "flag example a map",
       .front = "flag_examples: [a, {b: c}]\n",
       .result = "x.md: invalid YAML: flag_examples[1]: invalid type: map, expected a string at line 1 column 20"},
      {.name = "allow_context without window",
       .front = "allow_context:\n  pattern: x\n",
       .result = "x.md: invalid YAML: allow_context: missing field `window` at line 2 column 3"},
      {.name = "allow_context without either",
       .front = "allow_context: {}\n",
       .result = "x.md: invalid YAML: allow_context: missing field `pattern` at line 1 column 16"},
      {.name = "allow_context unknown key",
       .front = "allow_context: {pattern: x, size: 3}\n",
       .result = "x.md: invalid YAML: allow_context: unknown field `size`, expected `pattern` or `window` at line "
                 "1 column 29"},
      {.name = "allow_context repeated key",
       .front = "allow_context: {window: 1, window: 2}\n",
       .result = "x.md: invalid YAML: allow_context: duplicate field `window` at line 1 column 28"},
      {.name = "allow_context a text",
       .front = "allow_context: abc\n",
       .result = "x.md: invalid YAML: allow_context: invalid type: string \"abc\", expected struct "
                 "AllowContextDef at line 1 column 16"},
      {.name = "negative window",
       .front = "allow_context: {pattern: x, window: -2}\n",
       .result = "x.md: invalid YAML: allow_context.window: invalid value: integer `-2`, expected u64 at line 1 "
                 "column 37"},
      {.name = "quoted threshold",
       .front = "threshold: \"8\"\n",
       .result = "x.md: invalid YAML: threshold: invalid type: string \"8\", expected f64 at line 1 column 12"},
      {.name = "boolean threshold",
       .front = "threshold: yes\n",
       .result = "x.md: invalid YAML: threshold: invalid type: string \"yes\", expected f64 at line 1 column 12"},
      {.name = "params value",
       .front = "params: {run_length: x}\n",
       .result = "x.md: invalid YAML: params.run_length: invalid type: string \"x\", expected f64 at line 1 column "
                 "22"},
      {.name = "params repeated key",
       .front = "params:\n  max_words: 4\n  max_words: 5\n",
       .result = "x.md: invalid YAML: params: duplicate entry with key \"max_words\" at line 3 column 3"},
      {.name = "params a list",
       .front = "params: [1]\n",
       .result = "x.md: invalid YAML: params: invalid type: sequence, expected a map at line 1 column 9"},
      {.name = "syntax",
       .front = "id: [a\n",
       .result = "x.md: invalid YAML: did not find expected ',' or ']' at line 2 column 1, while parsing a flow "
                 "sequence at line 1 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each front is empty or ends with a line feed, which puts the closing fence on a line of its
    // own.
    EXPECT_EQ(load_error("---\n" + c.front + "---\n"), c.result);
  }
}

TEST(RuleFile, MissingAndUnknownTopLevelKeysKeepTheirKinds) {
  auto missing = parse_rule_file("x.md", "---\nid: a\n---\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), RuleLoadError::missing_field("x.md", "engine"));
  auto unknown = parse_rule_file("x.md", "---\nauthor: me\n---\n");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, RuleLoadErrorKind::Invalid);
  EXPECT_EQ(unknown.error().field, "author");
  EXPECT_TRUE(unknown.error().message.starts_with("unknown field `author`, expected one of `id`, "));
}

TEST(RuleFile, ScalarValueForms) {
  const RuleDef plain = read_def("id: 42\nengine: true\n").value();
  EXPECT_EQ(plain.id, "42");
  EXPECT_EQ(plain.engine, "true");
  EXPECT_EQ(read_def("id:\nengine: ~\n").value().id, "");
  // Null has no special meaning for these two strings: a missing value reads as empty text and a
  // tilde as the character itself. The optional description below treats both as absent.
  EXPECT_EQ(read_def("id:\nengine: ~\n").value().engine, "~");

  struct Case {
    const char* yaml;
    std::optional<std::string> description;
  };
  // Quoting decides: a bare tilde or NULL is absent, while a quoted tilde or empty string is a
  // value. The folded scalar joins its lines with a space, and it has no final line feed because
  // the input ends right after its last word.
  const Case cases[] = {
      {.yaml = "description:", .description = std::nullopt},
      {.yaml = "description: ~", .description = std::nullopt},
      {.yaml = "description: NULL", .description = std::nullopt},
      {.yaml = "description: '~'", .description = "~"},
      {.yaml = "description: \"\"", .description = ""},
      {.yaml = "description: yes", .description = "yes"},
      {.yaml = "description: 8", .description = "8"},
      {.yaml = "description: \"tab\\there\"", .description = "tab\there"},
      {.yaml = "description: >\n  folded\n  lines", .description = "folded lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(def_of(c.yaml).description, c.description);
  }
  EXPECT_EQ(def_of("threshold: ~").threshold, std::nullopt);
  EXPECT_EQ(def_of("threshold: 8").threshold, 8.0);
  EXPECT_EQ(def_of("threshold: -2.5e1").threshold, -25.0);
  EXPECT_EQ(def_of("flag_examples: [42, true, '~']").flag_examples,
            (std::vector<std::string>{"42", "true", "~"}));
  // A key with nothing after it gives an empty list, but an explicit tilde is refused, as the null
  // flag examples case in ReaderMessages shows.
  EXPECT_EQ(def_of("flag_examples:").flag_examples, std::vector<std::string>{});
  EXPECT_EQ(def_of("params: {run_length: 3, max_words: 4.5}").params,
            (std::map<std::string, double>{{"max_words", 4.5}, {"run_length", 3}}));
  EXPECT_EQ(def_of("params: ~").params, std::nullopt);
  EXPECT_EQ(def_of("allow_context: ~").allow_context, std::nullopt);
  // Keys may come in either order, 42 becomes text, and a window of 0 passes the reader.
  EXPECT_EQ(def_of("allow_context: {window: 0, pattern: 42}").allow_context, (AllowContextDef{"42", 0}));
}

TEST(RuleFile, ExampleForms) {
  using Examples = std::vector<RuleExample>;
  struct Case {
    const char* yaml;
    Examples examples;
  };
  // The shape decides the reading: a map or a list of two strings is one example, and a list whose
  // items are themselves maps or pairs is several. Key names count, not their order, so good
  // before bad still fills the right fields. An unknown key such as note is ignored.
  const Case cases[] = {
      {.yaml = "examples: {bad: b, good: g}", .examples = {{"b", "g"}}},
      {.yaml = "examples: {good: g, bad: b, note: extra}", .examples = {{"b", "g"}}},
      {.yaml = "examples: [b, g]", .examples = {{"b", "g"}}},
      {.yaml = "examples: ['8', \"true\"]", .examples = {{"8", "true"}}},
      {.yaml = "examples: []", .examples = {}},
      {.yaml = "examples:\n  - {bad: b1, good: g1}\n  - [b2, g2]", .examples = {{"b1", "g1"}, {"b2", "g2"}}},
      {.yaml = "examples: [[b1, g1], [b2, g2]]", .examples = {{"b1", "g1"}, {"b2", "g2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(def_of(c.yaml).examples, c.examples);
  }
  // Each of these fails every form.
  for (const char* yaml : {"examples: ~", "examples: [8, g]", "examples: {bad: b}", "examples: {bad: b, good: ~}",
                           "examples: [b, g, h]", "examples: [[b, g], [c]]", "examples: {bad: a, bad: b, good: g}"}) {
    SCOPED_TRACE(yaml);
    // An unquoted 8 is a number and is not turned into text here, unlike in flag_examples. Three
    // strings are neither a pair nor a list of pairs, and one bad item, as in [[b, g], [c]], fails
    // the whole list.
    auto def = read_def(std::string("id: a\nengine: phrase\n") + yaml + "\n");
    ASSERT_FALSE(def.ok());
    // The error says that no form fits, so it does not name the actual cause, such as a missing
    // good.
    EXPECT_EQ(def.error().message, "data did not match any variant of untagged enum OneOrMany");
  }
}

TEST(RuleFile, PatternForms) {
  // An item is either a string or a map with a pattern key. The !!str tag makes 7 a string,
  // whereas a bare 42 is refused below. The null message counts as unset, and the unknown key
  // other is ignored. fixTemplate and fix_template fill the same field.
  const RuleDef def = def_of(
      "patterns:\n"
      "  - plain\n"
      "  - '42'\n"
      "  - !!str 7\n"
      "  - pattern: p\n"
      "    message: ~\n"
      "    suggestion: s\n"
      "    fix_template: $1\n"
      "    other: [ignored]\n"
      "  - {pattern: q, fix: f, fixTemplate: t2}");
  ASSERT_EQ(def.patterns.size(), 5u);
  EXPECT_EQ(def.patterns[0], (PatternDef{.pattern = "plain"}));
  EXPECT_EQ(def.patterns[1].pattern, "42");
  EXPECT_EQ(def.patterns[2].pattern, "7");
  EXPECT_EQ(def.patterns[3], (PatternDef{.pattern = "p", .suggestion = "s", .fix_template = "$1", .detailed = true}));
  EXPECT_EQ(def.patterns[4], (PatternDef{.pattern = "q", .fix = "f", .fix_template = "t2", .detailed = true}));
  EXPECT_EQ(def_of("patterns:").patterns, std::vector<PatternDef>{});
  // Giving both spellings of the fix template is refused, just like the doubled pattern key.
  for (const char* item : {"42", "true", "~", "[a]", "{pattern: 8}", "{pattern: ~}", "{pattern: a, pattern: b}",
                           "{pattern: a, fixTemplate: x, fix_template: y}"}) {
    SCOPED_TRACE(item);
    auto read = read_def(std::string("id: a\nengine: phrase\npatterns: [") + item + "]\n");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "data did not match any variant of untagged enum PatternDef");
  }
}

// Each list after x0 names the one before it ten times, so x1 stands for 100 strings and x8 would
// expand to a billion. The reader has to stop following aliases early instead of building that.
TEST(RuleFile, AliasesStayBounded) {
  std::string bomb = "---\nid: a\nengine: phrase\nx0: &x0 [a, a, a, a, a, a, a, a, a, a]\n";
  for (int i = 1; i < 9; ++i) {
    const std::string p = "*x" + std::to_string(i - 1);
    bomb += "x" + std::to_string(i) + ": &x" + std::to_string(i) + " [" + p + "," + p + "," + p + "," + p + "," + p +
            "," + p + "," + p + "," + p + "," + p + "," + p + "]\n";
  }
  bomb += "---\n";
  EXPECT_EQ(load_error(bomb), "x.md: invalid YAML: repetition limit exceeded at line 7 column 34");
}

TEST(RuleFile, LoadsFromDisk) {
  const std::string dir = QUORVEL_TEST_DATA "/rules/files";
  auto good = load_rule_file(dir + "/crlf-phrase.md");
  ASSERT_TRUE(good.ok()) << display_load_error(good.error());
  EXPECT_EQ(good->explanation, "Body line one.\nstill one.");
  auto folder = load_rule_file(dir + "/folder.md");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(display_load_error(folder.error()), dir + "/folder.md: not a regular file");
  auto missing = load_rule_file(dir + "/absent.md");
  ASSERT_FALSE(missing.ok());
  // The wording is the POSIX text for a path that does not exist, so this expectation depends on
  // the platform.
  EXPECT_EQ(display_load_error(missing.error()), dir + "/absent.md: No such file or directory");
  auto binary = load_rule_file(dir + "/latin1.md");
  ASSERT_FALSE(binary.ok());
  // Loading from disk reports bad UTF-8 in its own words, which differ from the message
  // parse_rule_file gives for a text in memory.
  EXPECT_EQ(display_load_error(binary.error()), dir + "/latin1.md: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace quorvel::core
