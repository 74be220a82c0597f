/*
 * Checks how parse_mined_rules turns the agent's JSON answer into MinedRule values. One test reads
 * every accepted shape in a single answer and compares the parsed fields; the other feeds one
 * malformed answer after another and expects each to fail as a whole. An empty array is a valid
 * answer with no rules.
 */
#include "learn/mined_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::learn {
namespace {

// A rule may be an object or an array whose places are id, engine, severity and description, in
// that order. Unknown keys are skipped, and null reads as if the key were absent.
TEST(ParseMinedRules, ReadsObjectsArraysAndBothPatternForms) {
  auto rules = parse_mined_rules(R"( [
    {"id": "No Hereby", "engine": "leading", "severity": null, "description": "d", "message": "m",
     "patterns": ["\\bhereby\\b", {"pattern": "x", "message": null, "suggestion": "s", "fix": "ignored", "other": 1}],
     "examples": [{"bad": "b", "good": "g", "note": "ignored"}, ["b2", "g2"]],
     "mined_from": "passage 2", "unknown": [1, 2]},
    ["array-form", null, "warning", "described"],
    {"id": "bare", "description": "only the required keys", "patterns": null, "examples": null}
  ] )");
  ASSERT_TRUE(rules.ok()) << rules.error().message;
  ASSERT_EQ(rules->size(), 3U);
  const MinedRule& first = (*rules)[0];
  EXPECT_EQ(first.id, "No Hereby");
  EXPECT_EQ(first.engine, "leading");
  EXPECT_EQ(first.severity, std::nullopt);
  // The plain string and the object form give the same type. In the second pattern the null
  // message is left unset, "s" lands in the suggestion, and the keys fix and other leave no trace.
  EXPECT_EQ(first.patterns, (std::vector<MinedPattern>{{"\\bhereby\\b"}, {"x", std::nullopt, "s"}}));
  EXPECT_EQ(first.examples, (std::vector<MinedExample>{{"b", "g"}, {"b2", "g2"}}));
  EXPECT_EQ(first.mined_from, "passage 2");
  // The null in second place leaves the engine unset, so this equals a rule built without one.
  EXPECT_EQ((*rules)[1], (MinedRule{.id = "array-form", .severity = "warning", .description = "described"}));
  EXPECT_EQ((*rules)[2], (MinedRule{.id = "bare", .description = "only the required keys"}));
}

TEST(ParseMinedRules, RefusesTheWholeAnswerForOneBadRule) {
  struct Case {
    const char* name;
    std::string json;
  };
  // An object with just an id and a description is accepted, as the "bare" rule above shows, so
  // most cases add a single flaw to that minimum. The short array stops after three places, before
  // the required description. The last case has balanced brackets 201 levels deep, so its syntax
  // alone is not what fails.
  const std::vector<Case> cases = {
      {"not json", "rules: none"},
      {"not an array", R"({"id": "a", "description": "d"})"},
      {"text around the array", R"(Here: [{"id": "a", "description": "d"}])"},
      {"missing id", R"([{"description": "d"}])"},
      {"missing description", R"([{"id": "a"}])"},
      {"null id", R"([{"id": null, "description": "d"}])"},
      {"id given twice", R"([{"id": "a", "id": "b", "description": "d"}])"},
      {"number for a text", R"([{"id": "a", "description": "d", "message": 3}])"},
      {"array form too short", R"([["a", null, null]])"},
      {"array form too long", R"([["a", null, null, "d", null, null, null, null, null, null]])"},
      {"rule is a string", R"(["a"])"},
      {"pattern object without pattern", R"([{"id": "a", "description": "d", "patterns": [{"message": "m"}]}])"},
      {"pattern as an array", R"([{"id": "a", "description": "d", "patterns": [["x"]]}])"},
      {"pattern key twice", R"([{"id": "a", "description": "d", "patterns": [{"pattern": "x", "pattern": "y"}]}])"},
      {"example short array", R"([{"id": "a", "description": "d", "examples": [["b"]]}])"},
      {"example missing good", R"([{"id": "a", "description": "d", "examples": [{"bad": "b"}]}])"},
      {"example is a string", R"([{"id": "a", "description": "d", "examples": ["b"]}])"},
      {"patterns not a list", R"([{"id": "a", "description": "d", "patterns": "x"}])"},
      {"nesting too deep", "[" + std::string(200, '[') + std::string(200, ']') + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_mined_rules(c.json).ok());
  }
  // Whitespace around the array is allowed, and no rules is a success, which callers can tell
  // apart from an unreadable answer.
  EXPECT_TRUE(parse_mined_rules(" [] \n").ok());
}

}  // namespace
}  // namespace quorvel::learn
