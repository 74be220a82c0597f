/*
 * Pins how JSON text becomes a LintOptions value and how a model is then picked from that value.
 * The parser tests pass literal JSON to parse_lint_options and compare either the whole struct or
 * the exact error, position included. The last test builds its options by hand, so ai_model_for is
 * checked independently of the parser. Nothing is shared between tests, and table rows run under
 * SCOPED_TRACE so that a failure names its row.
 */
#include "core/lint_options.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::core {
namespace {

// Every option is set to something other than its default, so a field the parser dropped would
// show up as a mismatch. Two conversions are covered along the way: the severity texts
// "suggestion" and "info" both become Severity::Suggestion, and the integer 40 is accepted where a
// double is stored.
TEST(LintOptionsJson, ReadsEveryField) {
  auto options = parse_lint_options(R"({
    "enable": ["core/a", "b"],
    "disable": [],
    "severity": {"a": "error", "b": "warning", "c": "suggestion", "d": "info"},
    "thresholds": {"density": 2.5, "sentence-length": 40},
    "markdown": false,
    "ruleDirs": ["rules", "/abs"],
    "judge": {"enabled": true, "model": "anthropic:m", "floor": 0.75},
    "ai": {"model": "m", "features": {"judge": "j", "learn": ""}, "localAcknowledged": true}
  })");
  // Stops the test on failure, because the dereference at the end needs a parsed value.
  ASSERT_TRUE(options) << options.error().message;
  LintOptions expected{
      .enable = std::vector<std::string>{"core/a", "b"},
      .disable = std::vector<std::string>{},
      .severity = std::map<std::string, Severity>{{"a", Severity::Error},
                                                  {"b", Severity::Warning},
                                                  {"c", Severity::Suggestion},
                                                  {"d", Severity::Suggestion}},
      .thresholds = std::map<std::string, double>{{"density", 2.5}, {"sentence-length", 40.0}},
      .markdown = false,
      .rule_dirs = std::vector<std::string>{"rules", "/abs"},
      .judge = JudgeOptions{.enabled = true, .model = "anthropic:m", .floor = 0.75F},
      .ai = AiOptions{.model = "m",
                      .features = std::map<std::string, std::string>{{"judge", "j"}, {"learn", ""}},
                      .local_acknowledged = true},
  };
  // Exact equality works for the floating-point members because 2.5, 40 and 0.75 have exact binary
  // forms, in float as well as in double.
  EXPECT_EQ(*options, expected);
}

// A missing key and a null leave the option unset, while [] and {} set it to an empty value; the
// rows fail if these are merged. Duplicates depend on where they occur: inside a map such as
// severity the later value wins, and an unknown key may repeat freely. A floor of 1e300 fits a
// double but exceeds the float maximum of about 3.4e38, so it is stored as infinity rather than
// refused.
TEST(LintOptionsJson, AbsentNullAndEmptyStayDistinct) {
  struct Case {
    const char* name;
    const char* json;
    // An expected value of {} means that no option is set at all, which differs from an option
    // holding an empty list or map.
    LintOptions expected;
  } cases[] = {
      {.name = "empty object", .json = "{}", .expected = {}},
      {.name = "unknown keys, any well-formed value",
       .json = R"({"Enable": ["x"], "floor": 0.9, "x": {"y": [1, -2.5e3, null, true, "s"]}, "x": 1})",
       .expected = {}},
      {.name = "null reads as absent", .json = R"({"judge": null, "enable": null, "ai": null})", .expected = {}},
      {.name = "empty judge section is present",
       .json = R"({"judge": {}})",
       .expected = {.judge = JudgeOptions{}}},
      {.name = "empty list is present",
       .json = R"({"enable": []})",
       .expected = {.enable = std::vector<std::string>{}}},
      {.name = "empty map is present",
       .json = R"({"severity": {}})",
       .expected = {.severity = std::map<std::string, Severity>{}}},
      {.name = "integer floor", .json = R"({"judge": {"floor": 1}})",
       .expected = {.judge = JudgeOptions{.floor = 1.0F}}},
      {.name = "floor is not range-checked", .json = R"({"judge": {"floor": 1e300}})",
       .expected = {.judge = JudgeOptions{.floor = std::numeric_limits<float>::infinity()}}},
      {.name = "repeated map key takes the later value",
       .json = R"({"severity": {"a": "error", "a": "info"}})",
       .expected = {.severity = std::map<std::string, Severity>{{"a", Severity::Suggestion}}}},
      {.name = "string escapes",
       .json = R"({"ai": {"model": "caf\u00e9 \ud83d\ude00 \"q\"\\\/\n"}})",
       .expected = {.ai = AiOptions{.model = "caf\u00e9 \U0001F600 \"q\"\\/\n"}}},
  };
  // A row that fails to parse ends the whole test, so the rows after it are not run; a wrong value
  // is reported and the loop goes on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = parse_lint_options(c.json);
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(*options, c.expected);
  }
}

// Columns are 1-based and mostly name the last byte read. In {"enable":[],"enable":[]} the second
// key spans columns 14 to 21, and the error is reported at its closing quote, 21. A list of the
// wrong type is refused before its bracket is consumed, hence column 0 for "[]", while null is
// read first and gives column 4. A null section still counts as seen, so a second "judge" is a
// duplicate. 1e400 is refused because it overflows a double.
TEST(LintOptionsJson, RefusesWithTheReadersMessageAndPosition) {
  struct Case {
    const char* json;
    // The complete message, with the position as its tail, so a change of wording or of column
    // counting breaks the row.
    const char* message;
  } cases[] = {
      {R"({"enable":[],"enable":[]})", "duplicate field `enable` at line 1 column 21"},
      {R"({"judge":null,"judge":{}})", "duplicate field `judge` at line 1 column 21"},
      {R"({"judge":{"model":"a","model":"b"}})", "duplicate field `model` at line 1 column 29"},
      {R"({"severity":{"a":"Error"}})",
       "unknown variant `Error`, expected one of `error`, `warning`, `info`, `suggestion` at line 1 column 24"},
      {R"({"markdown":"x"})", "invalid type: string \"x\", expected a boolean at line 1 column 15"},
      {R"({"markdown":1.5})", "invalid type: floating point `1.5`, expected a boolean at line 1 column 15"},
      {R"({"enable":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 13"},
      {R"({"enable":["a",null]})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"ai":{"features":{"judge":null}}})", "invalid type: null, expected a string at line 1 column 31"},
      {R"({"severity":[]})", "invalid type: sequence, expected a map at line 1 column 12"},
      {R"({"thresholds":{"x":"1"}})", "invalid type: string \"1\", expected f64 at line 1 column 22"},
      {R"({"judge":{"floor":true}})", "invalid type: boolean `true`, expected f32 at line 1 column 22"},
      {R"({"judge":5})", "invalid type: integer `5`, expected struct JudgeOptions at line 1 column 10"},
      {R"({"ai":"x"})", "invalid type: string \"x\", expected struct AiOptions at line 1 column 9"},
      {"[]", "invalid type: sequence, expected struct LintOptions at line 1 column 0"},
      {"null", "invalid type: null, expected struct LintOptions at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"markdown\": true,\n  \"enable\": 3\n}",
       "invalid type: integer `3`, expected a sequence at line 3 column 13"},
      {R"({"markdown":true,})", "trailing comma at line 1 column 18"},
      {R"({"markdown":true "enable":[]})", "expected `,` or `}` at line 1 column 18"},
      {"{} x", "trailing characters at line 1 column 4"},
      {R"({"enable":[)", "EOF while parsing a list at line 1 column 11"},
      {R"({"x": [1,]})", "trailing comma at line 1 column 10"},
      {R"({"x": [1,})", "expected value at line 1 column 10"},
      {R"({"x": tru})", "expected ident at line 1 column 10"},
      {R"({"x": 01})", "invalid number at line 1 column 8"},
      {R"({"thresholds":{"a":1e400}})", "number out of range at line 1 column 24"},
      {R"({"ai":{"model":"\ud800"}})", "lone leading surrogate in hex escape at line 1 column 22"},
      {"{\"x\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({"x": "\q"})", "invalid escape at line 1 column 9"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
  };
  // The check for failure comes first because error() is meaningful only when no value was parsed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto options = parse_lint_options(c.json);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().message, c.message);
  }
}

TEST(LintOptionsJson, ErrorCarriesLineAndColumn) {
  auto options = parse_lint_options("{\n\"markdown\": \"yes\"\n}");
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error().line, 2U);
  EXPECT_EQ(options.error().column, 17U);
}

// The nested value sits under an unknown key, so the depth limit has to hold for values that are
// skipped as well as for those that are stored. Without a limit, a recursive reader could run out
// of stack here.
TEST(LintOptionsJson, DeepNestingInAnIgnoredValueFailsCleanly) {
  // The brackets balance, so the text is well-formed JSON and depth is the one reason left to
  // refuse it.
  std::string json = R"({"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto options = parse_lint_options(json);
  ASSERT_FALSE(options);
  // Compares the beginning only, which leaves the exact depth limit, and so the column, free to
  // change.
  EXPECT_TRUE(options.error().message.starts_with("recursion limit exceeded at line 1 column "))
      << options.error().message;
}

// The lookup goes from the feature's own entry to the model of the ai section and then to no
// value. An entry that exists but is empty still wins: with model "m" and judge mapped to "", the
// answer is "" and not "m". The model in the judge section plays no part.
TEST(AiModelFor, FeatureEntryThenSectionModel) {
  // Leaves all other options unset, so a row's result can come from the ai section alone.
  auto with_ai = [](AiOptions ai) { return LintOptions{.ai = std::move(ai)}; };
  using Features = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    LintOptions options;
    const char* feature;
    // Optional, to keep an empty model name apart from having no model.
    std::optional<std::string> expected;
  } cases[] = {
      {"no ai section", {}, "judge", std::nullopt},
      {"feature entry wins", with_ai({.model = "m", .features = Features{{"judge", "j"}}}), "judge", "j"},
      {"other feature falls back", with_ai({.model = "m", .features = Features{{"judge", "j"}}}), "learn", "m"},
      {"empty entry counts", with_ai({.model = "m", .features = Features{{"judge", ""}}}), "judge", ""},
      {"no model to fall back to", with_ai({.features = Features{{"learn", "x"}}}), "judge", std::nullopt},
      {"judge section is not consulted",
       LintOptions{.judge = JudgeOptions{.model = "j"}, .ai = AiOptions{}}, "judge", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ai_model_for(c.options, c.feature), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::core
