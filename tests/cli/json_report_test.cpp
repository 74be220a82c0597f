/*
 * Checks the JSON report at three levels: the whole text, the members it parses back to, and the
 * helpers that write strings and floats. One fixture result feeds both the golden comparison,
 * which pins layout and escaping, and the member-by-member test, which pins names, order and
 * values. The other report tests build small results that stress one rule, such as a lint without
 * a judge. The streaming test counts the calls to its sink to show that text is validated before
 * output starts.
 */
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"
#include "core/json_string.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

using core::Applicability;
using core::Finding;
using core::LintResult;
using nlohmann::ordered_json;

void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(std::filesystem::path(QUORVEL_TEST_DATA) / "json" / name, actual);
}

// Gives the report plus a final newline, which the exact texts below count on. ASSERT macros need
// a void function, so a failure is recorded with ADD_FAILURE and an empty string is returned; a
// caller that parses it then gets a parse exception.
std::string report_text(const LintResult& result) {
  auto json = to_pretty_json(result);
  if (!json) {
    ADD_FAILURE() << json.error().message;
    return {};
  }
  return *json + "\n";
}

// A bare local finding, one with every optional member, and a judge finding.
LintResult fixture_result() {
  Finding bare{.rule_id = "core/no-hedging",
               .severity = core::Severity::Suggestion,
               .tier = core::Tier::Static,
               .intent = core::Intent::Style,
               .span = {4, 9},
               .message = "Hedge \"perhaps\"\tweakens the claim — café",
               .line = 1,
               .column = 5,
               .excerpt = "We perhaps agree."};
  // Sets the end position, suggestion, weight and fix, while confidence is left to the judged
  // finding. The second edit has the empty range 32 to 32, so it inserts a newline without
  // replacing anything.
  Finding full{.rule_id = "acme/no-legalese",
               .severity = core::Severity::Error,
               .tier = core::Tier::Statistical,
               .intent = core::Intent::Detection,
               .span = {20, 31},
               .message = "Control \x01 and back\\slash",
               .line = 2,
               .column = 3,
               .end_line = 3,
               .end_column = 1,
               .excerpt = "hereinafter",
               .suggestion = "below",
               .weight = 3,
               .fix = core::Fix{.edits = {{{20, 31}, "below"}, {{32, 32}, "\n"}},
                                .applicability = Applicability::MachineApplicable}};
  // The fix is present but has no edits, so the report must hold an empty array rather than leave
  // the member out.
  Finding judged{.rule_id = "core/empty-hedge",
                 .severity = core::Severity::Warning,
                 .tier = core::Tier::Inferential,
                 .intent = core::Intent::Detection,
                 .span = {40, 52},
                 .message = "Says nothing",
                 .line = 4,
                 .column = 1,
                 .excerpt = "It is what it is.",
                 .confidence = 0.85f,
                 .fix = core::Fix{.edits = {}, .applicability = Applicability::MaybeIncorrect}};
  return {.findings = {bare, full, judged},
          .words = 1234,
          .sentences = 5,
          .score = -3,
          .judge = core::JudgeStats{.chunks = 4,
                                    .cache_hits = 1,
                                    .chunks_failed = 0,
                                    .grounded = 2,
                                    .hallucinated = {{"core/a", 2}, {"core/b", 1}}}};
}

// ordered_json keeps members in the order of the text, so comparing this list checks order as well
// as presence; plain nlohmann::json would sort the names.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(JsonReport, FixtureMatchesGolden) {
  expect_golden("fixture.json", report_text(fixture_result()));
}

TEST(JsonReport, FixtureParsesBackMemberByMember) {
  const auto doc = ordered_json::parse(report_text(fixture_result()));
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"diagnostics", "stats", "judge"}));
  EXPECT_EQ(keys_of(doc["stats"]),
            (std::vector<std::string>{"wordCount", "sentenceCount", "score"}));
  EXPECT_EQ(doc["stats"]["wordCount"], 1234);
  EXPECT_EQ(doc["stats"]["score"], -3);

  const auto& bare = doc["diagnostics"][0];
  // The exact list also shows that unset optional members are left out, not written as null. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(keys_of(bare), (std::vector<std::string>{"ruleId", "severity", "tier", "intent", "span",
                                                     "message", "line", "column", "excerpt"}));
  EXPECT_EQ(bare["message"], "Hedge \"perhaps\"\tweakens the claim — café");
  EXPECT_EQ(bare["intent"], "style");
  EXPECT_EQ(bare["span"], (ordered_json{{"start", 4}, {"end", 9}}));

  const auto& full = doc["diagnostics"][1];
  EXPECT_EQ(keys_of(full),
            (std::vector<std::string>{"ruleId", "severity", "tier", "intent", "span", "message",
                                      "line", "column", "endLine", "endColumn", "excerpt",
                                      "suggestion", "weight", "fix"}));
  EXPECT_EQ(full["message"], "Control \x01 and back\\slash");
  EXPECT_EQ(full["fix"]["edits"][1]["range"], (ordered_json{{"start", 32}, {"end", 32}}));
  EXPECT_EQ(full["fix"]["edits"][1]["replacement"], "\n");
  EXPECT_EQ(full["fix"]["applicability"], "machine-applicable");

  const auto& judged = doc["diagnostics"][2];
  EXPECT_EQ(judged["tier"], "inferential");
  // The parsed number is the double nearest 0.85, which differs from 0.85f widened to double.
  // Reading it as float rounds it back, so the comparison can be exact.
  EXPECT_EQ(judged["confidence"].get<float>(), 0.85f);
  EXPECT_EQ(judged["fix"]["edits"], ordered_json::array());
  EXPECT_EQ(judged["fix"]["applicability"], "maybe-incorrect");

  EXPECT_EQ(keys_of(doc["judge"]), (std::vector<std::string>{"chunks", "cacheHits", "chunksFailed",
                                                             "grounded", "hallucinated"}));
  EXPECT_EQ(doc["judge"]["hallucinated"], (ordered_json{{"core/a", 2}, {"core/b", 1}}));
}

// With no judge statistics the judge member is missing altogether, and an empty list of findings
// stays on one line.
TEST(JsonReport, CleanLintWithoutJudge) {
  EXPECT_EQ(report_text({.words = 1, .sentences = 1, .score = 100}),
            "{\n"
            "  \"diagnostics\": [],\n"
            "  \"stats\": {\n"
            "    \"wordCount\": 1,\n"
            "    \"sentenceCount\": 1,\n"
            "    \"score\": 100\n"
            "  }\n"
            "}\n");
}

TEST(JsonReport, JudgeWithNothingHallucinated) {
  // cache_hits and chunks_failed are not set here, yet must appear as 0. The closing braces in the
  // searched text also prove that judge is the last member.
  const std::string text = report_text({.judge = core::JudgeStats{.chunks = 2, .grounded = 1}});
  EXPECT_NE(text.find("  \"judge\": {\n"
                      "    \"chunks\": 2,\n"
                      "    \"cacheHits\": 0,\n"
                      "    \"chunksFailed\": 0,\n"
                      "    \"grounded\": 1,\n"
                      "    \"hallucinated\": {}\n"
                      "  }\n}\n"),
            std::string::npos)
      << text;
}

TEST(JsonReport, ConfidenceNotFiniteIsNull) {
  for (const float value :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(value);
    const auto doc = ordered_json::parse(report_text({.findings = {Finding{.confidence = value}}}));
    // Asserted first, because reading a missing key from a const document with operator[] is
    // undefined. It also tells a null confidence from one that was dropped.
    ASSERT_TRUE(doc["diagnostics"][0].contains("confidence"));
    EXPECT_TRUE(doc["diagnostics"][0]["confidence"].is_null());
  }
}

TEST(JsonReport, InvalidUtf8IsAnError) {
  auto json = to_pretty_json({.findings = {Finding{.message = "bad \xff byte"}}});
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().message, "the lint result holds text that is not valid UTF-8");
}

// The report goes out in pieces as it is written, so every text is checked
// before the first one: a bad byte in any of them, even after a report's worth
// of good findings, fails with nothing handed on.
TEST(StreamPrettyJson, TextThatIsNotUtf8FailsBeforeAnyPiece) {
  const std::string bad = "bad \xff byte";
  // Each case puts the bad byte into one text field, so a field that the check misses fails under
  // its own name.
  const struct {
    const char* name;
    Finding finding;
    std::optional<core::JudgeStats> judge;
  } cases[] = {
      {.name = "rule id", .finding = {.rule_id = bad}},
      {.name = "message", .finding = {.message = bad}},
      {.name = "excerpt", .finding = {.excerpt = bad}},
      {.name = "suggestion", .finding = {.suggestion = core::SharedText(bad)}},
      {.name = "fix", .finding = {.fix = core::Fix{.edits = {{.range = {0, 1}, .replacement = bad}}}}},
      {.name = "judge rule id", .finding = {}, .judge = core::JudgeStats{.hallucinated = {{bad, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 500 good findings carry about 500,000 bytes of excerpts ahead of the bad text. A writer
    // that checked each text only on reaching it would have handed pieces to the sink by then.
    LintResult result{.judge = c.judge};
    const core::SharedText line(std::string(1000, 'x'));
    for (int i = 0; i < 500; ++i) result.findings.push_back({.rule_id = "core/r", .message = "m", .excerpt = line});
    result.findings.push_back(c.finding);
    std::size_t pieces = 0;
    ReportStream out([&](std::string_view) -> core::Status<> {
      ++pieces;
      return core::Ok{};
    });
    auto streamed = stream_pretty_json(result, out);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().message, "the lint result holds text that is not valid UTF-8");
    EXPECT_EQ(pieces, 0u);
    // Zero pieces is not enough: text could still wait in the stream's buffer and go out with a
    // later call, so the buffer must be empty too.
    EXPECT_EQ(out.text(), "");
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  JsonWriter json(out);
  // The length 14 counts the bytes: nine from the quote to 0x1f, then 0x7f, a space, two for é and
  // the NUL. Without it the constructor would stop before the NUL. 0x7f and é are expected
  // unescaped.
  json.string_value(std::string("\"\\\b\t\n\f\r\x01\x1f\x7f é\0", 14));
  EXPECT_EQ(out, "\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é\\u0000\"");
}

// Texts are scanned eight bytes at a time: a byte to escape, a character past
// ASCII or a broken sequence is found at every offset of a word and its tail.
TEST(JsonWriter, SpecialBytesAtEveryOffset) {
  const struct {
    const char* name;
    std::string inserted;
    bool valid;
  } kinds[] = {
      {.name = "quote", .inserted = "\"", .valid = true},
      {.name = "backslash", .inserted = "\\", .valid = true},
      {.name = "control", .inserted = "\x1f", .valid = true},
      {.name = "nul", .inserted = std::string(1, '\0'), .valid = true},
      {.name = "delete", .inserted = "\x7f", .valid = true},
      {.name = "two-byte", .inserted = "é", .valid = true},
      {.name = "four-byte", .inserted = "\xf0\x9f\x98\x80", .valid = true},
      {.name = "stray continuation", .inserted = "\x80", .valid = false},
      {.name = "cut sequence", .inserted = "\xe2\x80", .valid = false},
  };
  for (const auto& kind : kinds) {
    // Up to 19 filler bytes give two full words of eight and a tail of three, and the insertion
    // visits every position, so each kind is tried in 210 texts. At the last position a cut
    // sequence meets the end of the text instead of a following letter.
    for (std::size_t length = 0; length <= 19; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(at) + " of " + std::to_string(length));
        const std::string text = std::string(at, 'a') + kind.inserted + std::string(length - at, 'b');
        // The leading x shows that the function appends. When it refuses a text, out must be just
        // as it was, so expected stays at x for the invalid kinds.
        std::string out = "x";
        EXPECT_EQ(append_quoted_json(out, text), kind.valid);
        std::string expected = "x";
        if (kind.valid) core::append_json_string(expected, text);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

TEST(Float32Text, Cases) {
  // Whole numbers keep a decimal part. 0.85f must not show its digits as a double,
  // 0.8500000238418579, and a third needs eight digits, 0.33333334, to read back as the same
  // float. Negative zero keeps its sign.
  struct Case {
    float value;
    const char* expected;
  } cases[] = {{0.85f, "0.85"},
               {1.0f, "1.0"},
               {0.0f, "0.0"},
               {0.8f, "0.8"},
               {0.1f, "0.1"},
               {0.6f, "0.6"},
               {1.0f / 3, "0.33333334"},
               {1e-10f, "1e-10"},
               {-0.0f, "-0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_float32(c.value), c.expected);
  }
}

TEST(Float32Text, ReadsBackAsTheSameFloat) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 10000; ++round) {
    const float value = unit(random);
    const std::string text = format_float32(value);
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    // Shortest: one digit fewer no longer reads back.
    if (text.size() > 3 && text.find('e') == std::string::npos) {
      // Texts of three characters are skipped because 0.0 cut to "0." still reads as zero. Texts
      // with an exponent are skipped because their last character belongs to the exponent, not to
      // the digits.
      const std::string shorter = text.substr(0, text.size() - 1);
      EXPECT_NE(std::strtof(shorter.c_str(), nullptr), value) << text;
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
