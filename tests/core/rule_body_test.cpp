/*
 * Checks how the body of a rule is split into a rubric and example lists and merged with
 * front-matter values, and how the names of severities, granularities and engines are parsed.
 * split_body sorts lines into sections, and merge_body applies the lines from split_rule_lines to
 * a definition. The engine decides what the body means: rubric and examples for an inferential
 * rule, one explanation for a phrase rule.
 */
#include "core/rule_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rule_kinds.h"
#include "core/yaml_reader.h"

namespace quorvel::core {
namespace {

// Prepends id and engine so that a case gives just the field it studies. The definition is read
// but not validated, so a rule without patterns passes.
RuleDef def_of(const std::string& yaml) {
  auto document = read_yaml("id: a\nengine: phrase\n" + yaml);
  EXPECT_TRUE(document.ok());
  if (!document.ok()) return {};
  auto def = read_rule_def(*document);
  EXPECT_TRUE(def.ok()) << (def.ok() ? "" : to_string(def.error()));
  return def.ok() ? *def : RuleDef{};
}

TEST(RuleBody, Sections) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    BodySections sections;
  };
  // Heading words match in any case, but the two hashes must start the line and be followed by a
  // space, and a trailing colon makes it ordinary text. Items need a dash or star, a space and
  // some text, so -d and 1. f are dropped inside a section. The rubric is trimmed as a whole,
  // which is why Top loses its leading spaces but keeps the trailing ones.
  const Case cases[] = {
      {.name = "headings open sections in any case and spacing",
       .lines = {"## FLAG EXAMPLES", "- a", "##    pass examples   ", "* b"},
       .sections = {.flag_examples = {"a"}, .pass_examples = {"b"}}},
      {.name = "item forms",
       .lines = {"## Flag examples", "- a", "* b", "   - c  ", "-d", "+ e", "1. f", "- ", "-", "- \"q\""},
       .sections = {.flag_examples = {"a", "b", "c", "\"q\""}}},
      {.name = "not headings",
       .lines = {"### Flag examples", " ## Flag examples", "##Flag examples", "## Flag examples:", "- x"},
       .sections = {.rubric = "### Flag examples\n ## Flag examples\n##Flag examples\n## Flag examples:\n- x"}},
      {.name = "paragraph inside a section is dropped",
       .lines = {"Rubric.", "## Flag examples", "- a", "", "Stray text.", "- b"},
       .sections = {.rubric = "Rubric.", .flag_examples = {"a", "b"}}},
      {.name = "another heading ends the section",
       .lines = {"  Top  ", "## Pass examples", "- p", "## Notes", "more", ""},
       .sections = {.rubric = "Top  \n## Notes\nmore", .pass_examples = {"p"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_body(c.lines), c.sections);
  }
}

TEST(RuleBody, MergeWithFrontMatter) {
  const std::string body = "\nJudge this.\n## Flag examples\n- f1\n- f2\n- f3\n- f4\n- f5\n## Pass examples\n- p1\n";
  auto merged = [&](const std::string& front) {
    RuleDef def = def_of(front);
    // Set after reading, since def_of writes engine: phrase and merge_body treats the body
    // according to the engine.
    def.engine = "inferential";
    merge_body(def, split_rule_lines(body));
    return def;
  };
  const RuleDef from_body = merged("");
  EXPECT_EQ(from_body.rubric, "Judge this.");
  EXPECT_EQ(from_body.flag_examples.size(), 5u);
  EXPECT_EQ(from_body.pass_examples, std::vector<std::string>{"p1"});
  EXPECT_EQ(from_body.explanation, std::nullopt);
  // A null rubric counts as absent and takes the body's text, while an explicit empty string
  // counts as given and wins.
  EXPECT_EQ(merged("rubric:").rubric, "Judge this.");
  EXPECT_EQ(merged("rubric: ''").rubric, "");
  EXPECT_EQ(merged("rubric: own").rubric, "own");
  // Lists are replaced, not joined: three front-matter examples displace the five from the body.
  EXPECT_EQ(merged("flag_examples: [a, b, c]").flag_examples, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(merged("explanation: e").explanation, "e");

  RuleDef phrase = def_of("explanation: own");
  merge_body(phrase, split_rule_lines(body));
  // For a phrase rule the body overrides the front-matter explanation and keeps its section
  // headings as plain text.
  EXPECT_EQ(phrase.explanation, "Judge this.\n## Flag examples\n- f1\n- f2\n- f3\n- f4\n- f5\n## Pass examples\n- p1");
  EXPECT_TRUE(phrase.flag_examples.empty());
  RuleDef blank = def_of("explanation: own");
  // A body of whitespace alone counts as no body, so the front-matter value stays.
  merge_body(blank, split_rule_lines("\n  \n\t\n"));
  EXPECT_EQ(blank.explanation, "own");
}

TEST(RuleKinds, NamesAreExact) {
  // The accepted word is info, though the enumerator is Suggestion.
  EXPECT_EQ(parse_severity("info"), Severity::Suggestion);
  EXPECT_EQ(parse_severity("error"), Severity::Error);
  EXPECT_EQ(parse_severity("Info"), std::nullopt);
  EXPECT_EQ(parse_severity(" error"), std::nullopt);
  EXPECT_EQ(parse_granularity("document"), Granularity::Document);
  EXPECT_EQ(parse_granularity("Sentence"), std::nullopt);
  EXPECT_EQ(parse_engine_kind("inferential"), EngineKind::Inferential);
  EXPECT_EQ(tier_of(EngineKind::Density), Tier::Statistical);
  EXPECT_EQ(tier_of(EngineKind::Leading), Tier::Static);
}

}  // namespace
}  // namespace quorvel::core
