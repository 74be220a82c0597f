// Reading judge replies: the reply text of an answer, the lenient finding
// reader, and the negation filter.
#include "judge/judge_reply.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace quorvel::judge {
namespace {

using Json = nlohmann::ordered_json;
using core::JudgeFinding;

// The first choice is looked at before "results", and the fallback depends on whether a content
// member is present, not on whether it is usable. A null content therefore ends the search with no
// text, while a message without the member lets "results" answer.
TEST(ExtractChatText, ChoicesThenResults) {
  struct Case {
    const char* name;
    const char* answer;
    std::optional<std::string> text;
  };
  // Content given as parts is joined from bare strings and string "text" members, so {"text":"a"},
  // "b" and {"type":"x"} make "ab". Parts without any text give an empty string, which is not the
  // same as no text at all.
  const Case cases[] = {
      {"chat completion", R"({"choices":[{"message":{"content":"[]"}}]})", "[]"},
      {"content parts", R"({"choices":[{"message":{"content":[{"text":"a"},"b",{"type":"x"}]}}]})", "ab"},
      {"parts with no text", R"({"choices":[{"message":{"content":[1,{"text":2}]}}]})", ""},
      {"null content does not fall back", R"({"choices":[{"message":{"content":null}}],"results":[{"content":"r"}]})",
       std::nullopt},
      {"number content", R"({"choices":[{"message":{"content":5}}]})", std::nullopt},
      {"empty choices fall back", R"({"choices":[],"results":[{"content":"r"}]})", "r"},
      {"message without content falls back", R"({"choices":[{"message":{}}],"results":[{"content":"r"}]})", "r"},
      {"results alone", R"({"results":[{"content":[{"text":"x"}]}]})", "x"},
      {"empty results", R"({"results":[]})", std::nullopt},
      {"not an object", R"(["choices"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_chat_text(Json::parse(c.answer)), c.text);
  }
}

// Exactly 300 characters pass untouched. From 301 on, the first 300 are kept and the ellipsis is
// added on top, so the result is 301 characters long.
TEST(TruncateChars, CutsAtThreeHundredCharactersNotBytes) {
  EXPECT_EQ(truncate_chars(std::string(300, 'x')), std::string(300, 'x'));
  EXPECT_EQ(truncate_chars(std::string(301, 'x')), std::string(300, 'x') + "\u2026");
  std::string accented;
  // An accented e takes two bytes in UTF-8, so the expected text is 600 bytes before its ellipsis.
  // A cut counted in bytes would keep just 150 of them.
  for (int i = 0; i < 301; ++i) accented += "\u00e9";
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\u00e9";
  EXPECT_EQ(truncate_chars(accented), expected + "\u2026");
}

// The parsed form of the JSON element in the next test; the two must be changed together.
const JudgeFinding kHedge{.rule = "core/empty-hedge", .quote = "it may be", .explanation = "Hedges.",
                          .confidence = 0.9F, .suggested_rewrite = "it is"};

TEST(ParseLenientFindings, ReadsTheArrayThroughItsWrapping) {
  const std::string element =
      R"({"rule":"core/empty-hedge","quote":"it may be","explanation":"Hedges.","confidence":0.9,"suggested_rewrite":"it is"})";
  struct Case {
    const char* name;
    std::string reply;
    std::vector<JudgeFinding> kept;
  };
  // An element may be an object or an array of two to five values in the order rule, quote,
  // explanation, confidence, rewrite. Left-out values become an empty explanation, a confidence of
  // 0.5 and no rewrite, and a null rewrite counts as left out. Confidence is taken as it comes: 2
  // stays 2, and 1e39, too large for a float, becomes infinity.
  const Case cases[] = {
      {"empty array", "[]", {}},
      {"bare array with white space", "\n  [" + element + "]\u00a0\n", {kHedge}},
      {"fenced with a language", "```json\n[" + element + "]\n```", {kHedge}},
      {"fenced without a line break", "```[]```", {}},
      {"prose before and after", "Here you go: [" + element + "] Hope this helps.", {kHedge}},
      {"extra members skipped", R"([{"rule":"r","quote":"q","severity":"high","confidence":1}])",
       {{.rule = "r", .quote = "q", .confidence = 1.0F}}},
      {"defaults", R"([{"rule":"r","quote":"q","suggested_rewrite":null}])",
       {{.rule = "r", .quote = "q", .confidence = 0.5F}}},
      {"array element of two", R"([["r","q"]])", {{.rule = "r", .quote = "q", .confidence = 0.5F}}},
      {"array element of five", R"([["r","q","e",0.25,"w"]])",
       {{.rule = "r", .quote = "q", .explanation = "e", .confidence = 0.25F, .suggested_rewrite = "w"}}},
      {"confidence not clamped", R"([{"rule":"r","quote":"q","confidence":2}])",
       {{.rule = "r", .quote = "q", .confidence = 2.0F}}},
      {"confidence beyond float", R"([{"rule":"r","quote":"q","confidence":1e39}])",
       {{.rule = "r", .quote = "q", .confidence = INFINITY}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_lenient_findings(c.reply);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->kept, c.kept);
    // None of these explanations denies its finding, so nothing may land in the negated list.
    EXPECT_TRUE(read->negated.empty());
  }
}

// A reply is taken whole or not at all: in the third row the first element is well formed, yet it
// is not returned, because the second lacks a quote. Null is accepted for a suggested rewrite but
// not for a confidence or an explanation. The last row holds the byte FF, which cannot occur in
// UTF-8.
TEST(ParseLenientFindings, OneBadElementSpoilsTheWholeReply) {
  const char* replies[] = {
      R"([{"rule":"r","quote":"q"}] and [{"rule":"s","quote":"t"}])",  // two arrays
      R"({"rule":"r","quote":"q"})",                                    // no array
      R"([{"rule":"r","quote":"q"},{"rule":"r"}])",                     // no quote
      R"([{"rule":"r","quote":"q","confidence":"0.8"}])",
      R"([{"rule":"r","quote":"q","confidence":null}])",
      R"([{"rule":"r","quote":"q","explanation":null}])",
      R"([{"rule":"r","quote":"q","suggested_rewrite":1}])",
      R"([{"rule":"r","quote":"q","rule":"s"}])",  // a member twice
      R"([["r"]])",
      R"([["r","q","e",0.5,null,"extra"]])",
      R"([1])",
      "not json at all",
      "",
      "[\"\xff\"]",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    auto read = parse_lenient_findings(reply);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, core::JudgeErrorKind::BadReply);
  }
  // The message is the reply as it came, fence and all, cut to 300 characters.
  const std::string fenced = "```json\n" + std::string(400, 'x') + "\n```";
  // The fence line takes 8 of the 300 characters, which leaves 292 of the x's. The closing fence
  // is cut off.
  EXPECT_EQ(parse_lenient_findings(fenced).error().message, fenced.substr(0, 300) + "\u2026");
  // The spaces show that the message quotes the raw reply and not a trimmed copy.
  EXPECT_EQ(parse_lenient_findings(" nope ").error().message, " nope ");
}

// A repeated member inside "meta" does no harm, while a repeated "rule" in the element itself
// spoils the reply in the test above. The two elements also share rule and quote, and both are
// kept: findings are not merged.
TEST(ParseLenientFindings, DuplicatesOnlyCountAmongAnElementsOwnMembers) {
  auto read = parse_lenient_findings(R"([{"rule":"r","quote":"q","meta":{"a":1,"a":2}},{"rule":"r","quote":"q"}])");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->kept.size(), 2U);
}

// An explanation negates its finding through a fixed phrase or through "no" or "not an" before the
// rule's own name, read without its package and with spaces for hyphens: core/empty-hedge becomes
// "empty hedge". Upper and lower case are treated alike.
TEST(ExplanationNegates, PhrasesAndTheRulesOwnWords) {
  struct Case {
    const char* rule;
    const char* explanation;
    bool negated;
  };
  // "nonempty hedge" contains both "no" and the rule's words, but not as separate words, so it
  // must not count. For "core/" the name is empty, and "no" followed by nothing must not match
  // either.
  const Case cases[] = {
      {"core/x", "This does not violate the rule.", true},
      {"core/x", "Clearly NOT A VIOLATION here", true},
      {"core/x", "It complies with the rule.", true},
      {"core/empty-hedge", "No empty hedge here.", true},
      {"core/empty-hedge", "This is not an empty hedge at all", true},
      {"core/empty-hedge", "A classic empty hedge.", false},
      {"core/empty-hedge", "nonempty hedge", false},
      {"empty-hedge", "no empty hedge", true},  // no package prefix
      {"core/", "no  at all", false},          // nothing after the slash: phrases only
      {"core/x", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + c.explanation);
    EXPECT_EQ(explanation_negates({.rule = c.rule, .quote = "q", .explanation = c.explanation}), c.negated);
  }
}

// The second finding is negated by a phrase and the fourth by its rule's own words. The quotes
// number the input, so 1, 3 and 2, 4 show that both lists keep the reply's order.
TEST(ParseLenientFindings, NegatedFindingsAreSplitOffInOrder) {
  auto read = parse_lenient_findings(
      R"([{"rule":"core/a","quote":"1","explanation":"Bad."},)"
      R"({"rule":"core/b","quote":"2","explanation":"No violation."},)"
      R"({"rule":"core/c","quote":"3","explanation":"Worse."},)"
      R"({"rule":"core/empty-hedge","quote":"4","explanation":"not an empty hedge"}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->kept.size(), 2U);
  EXPECT_EQ(read->kept[0].quote, "1");
  EXPECT_EQ(read->kept[1].quote, "3");
  ASSERT_EQ(read->negated.size(), 2U);
  EXPECT_EQ(read->negated[0].quote, "2");
  EXPECT_EQ(read->negated[1].quote, "4");
}

// FLT_MAX, about 3.4e38, is the largest value that must come through unchanged, while 1e39 lies
// beyond it. NaN has to be tested with isnan because it is not equal even to itself.
TEST(ToFloat, OutOfRangeBecomesInfinity) {
  EXPECT_EQ(to_float(1e39), INFINITY);
  EXPECT_EQ(to_float(-1e39), -INFINITY);
  EXPECT_EQ(to_float(static_cast<double>(FLT_MAX)), FLT_MAX);
  EXPECT_EQ(to_float(0.8), 0.8F);
  EXPECT_TRUE(std::isnan(to_float(std::nan(""))));
}

}  // namespace
}  // namespace quorvel::judge
