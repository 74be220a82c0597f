#include "core/suppression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

// Stands in for the registry: exact qualified ids, then bare names that occur
// once ("no-hedging" is in two packages and so names nothing bare).
std::optional<std::string> find_test_rule(std::string_view reference) {
  static const std::vector<std::string> ids{"core/em-dash", "core/passive-voice",
                                            "core/no-hedging", "mine/no-hedging"};
  // Counts each name after its last slash: both no-hedging ids add to one entry, giving 2, while
  // em-dash and passive-voice stay at 1.
  std::map<std::string, int, std::less<>> bare_count;
  for (const std::string& id : ids) ++bare_count[id.substr(id.rfind('/') + 1)];
  // Full ids are tried first and skip the count check, so "mine/no-hedging" resolves even though
  // its bare name is ambiguous. The comparison is case-sensitive, so the upper-case rows below
  // pass only if the parser lowers a name before it asks the resolver.
  for (const std::string& id : ids) {
    if (id == reference) return id;
  }
  for (const std::string& id : ids) {
    const std::string bare = id.substr(id.rfind('/') + 1);
    if (bare == reference && bare_count[bare] == 1) return id;
  }
  // Unknown and ambiguous names give the same empty result, so the parser cannot tell them apart
  // and drops both.
  return std::nullopt;
}

const RuleResolver kResolver = find_test_rule;

// 1-based numbers of the lines on which `rule` is suppressed at the line start.
std::vector<int> suppressed_lines(const Suppressions& s, std::string_view rule) {
  std::vector<int> lines;
  for (std::size_t i = 0; i < s.line_starts.size(); ++i) {
    if (is_suppressed(s, rule, s.line_starts[i])) lines.push_back(static_cast<int>(i) + 1);
  }
  return lines;
}

TEST(ParseDirectiveRules, Lists) {
  // `rest` is what follows the directive name. A list that is empty once separators and closing
  // markers are gone means every rule, but a list whose names all fail to resolve must keep `all`
  // false; otherwise a misspelt name would silence everything. The no-break space row shows that
  // separators are not limited to ASCII.
  struct Case {
    const char* rest;
    DirectiveRules expected;
  } cases[] = {
      {"", {.all = true}},
      {"  -->", {.all = true}},
      {" */", {.all = true}},
      {" ,, ", {.all = true}},
      {" *-->/", {.all = true}},  // "-->" goes first, which leaves "*/"
      {" em-dash, passive-voice -->",
       {.rules = {"core/em-dash", "core/passive-voice"}}},
      {" em-dash,passive-voice*/", {.rules = {"core/em-dash", "core/passive-voice"}}},
      {" em-dash\u00a0passive-voice", {.rules = {"core/em-dash", "core/passive-voice"}}},
      {" EM-DASH core/Passive-Voice", {.rules = {"core/em-dash", "core/passive-voice"}}},
      {" mine/no-hedging", {.rules = {"mine/no-hedging"}}},
      // Ambiguous bare names and unknown names are dropped, leaving no rule at all.
      {" no-hedging", {.all = false}},
      {" nope em-dash", {.rules = {"core/em-dash"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(parse_directive_rules(c.rest, kResolver), c.expected);
  }
}

TEST(FindIgnoreAsciiCase, AsciiLettersOnly) {
  struct Case {
    std::string_view line;
    std::string_view name;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"<!-- Quorvel-Disable -->", "quorvel-disable", 5},
      {"QUORVEL-ENABLE", "quorvel-enable", 0},
      {"xquorvel-enabled", "quorvel-enable", 1},
      {"quorvel-enab", "quorvel-enable", std::nullopt},
      {"quorvel-d\u0130sable", "quorvel-disable", std::nullopt},
      {"\uff51uorvel-enable", "quorvel-enable", std::nullopt},
      {"", "quorvel-enable", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(find_ignore_ascii_case(c.line, c.name), c.expected);
  }
}

TEST(ParseSuppressions, DirectiveForms) {
  // `lines` is the complete list for the rule, so an extra suppressed line fails as well as a
  // missing one. A recognised directive's own line is suppressed for rules it does not name too,
  // which is why unlisted rules still show those lines.
  struct Expectation {
    std::string_view rule;
    std::vector<int> lines;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expectation> expected;
  } cases[] = {
      {.name = "file, every rule",
       .text = "<!-- quorvel-disable-file -->\nOne.\nTwo.",
       .expected = {{"core/em-dash", {1, 2, 3}}, {"any/rule", {1, 2, 3}}}},
      {.name = "file, upper case, opening the text",
       .text = "QUORVEL-DISABLE-FILE\nOne.",
       .expected = {{"core/em-dash", {1, 2}}}},
      {.name = "file, listed rules with closing marker",
       .text = "<!-- quorvel-disable-file em-dash, passive-voice -->\nA\nB",
       .expected = {{"core/em-dash", {1, 2, 3}},
                    {"core/passive-voice", {1, 2, 3}},
                    {"core/no-hedging", {1}}}},
      {.name = "next line skips blank lines, then only that line",
       .text = "quorvel-disable-next-line em-dash\n\n \t\u3000\nPara one\npara two",
       .expected = {{"core/em-dash", {1, 4}}, {"core/passive-voice", {1}}}},
      {.name = "next line with CRLF line ends",
       .text = "quorvel-disable-next-line em-dash\r\n\r\nText\r\nMore\r\n",
       .expected = {{"core/em-dash", {1, 3}}}},
      {.name = "next line with only blank lines after it",
       .text = "a\nquorvel-disable-next-line\n\n  ",
       .expected = {{"core/em-dash", {2}}}},
      {.name = "consecutive next-line directives",
       .text = "quorvel-disable-next-line em-dash\nquorvel-disable-next-line passive-voice\nA\nB",
       .expected = {{"core/em-dash", {1, 2}}, {"core/passive-voice", {1, 2, 3}}}},
      {.name = "range of one rule",
       .text = "1\n2\n<!-- quorvel-disable em-dash -->\n4\n5\n6\n7\n8\n9\n"
               "<!-- quorvel-enable em-dash -->\n11\n12",
       .expected = {{"core/em-dash", {3, 4, 5, 6, 7, 8, 9, 10}},
                    {"core/passive-voice", {3, 10}}}},
      {.name = "enabling one rule ends a blanket range",
       .text = "quorvel-disable\nA\nquorvel-enable em-dash\nB",
       .expected = {{"core/em-dash", {1, 2, 3}}, {"core/passive-voice", {1, 2, 3}}}},
      {.name = "enabling an unknown name still ends a blanket range",
       .text = "quorvel-disable\nA\nquorvel-enable nope\nB",
       .expected = {{"core/em-dash", {1, 2, 3}}}},
      {.name = "enable without disable",
       .text = "A\nquorvel-enable em-dash\nB",
       .expected = {{"core/em-dash", {2}}}},
      {.name = "next line inside a range adds to that line only",
       .text = "quorvel-disable em-dash\nquorvel-disable-next-line passive-voice\nA\nB\n"
               "quorvel-enable\nC",
       .expected = {{"core/em-dash", {1, 2, 3, 4, 5}}, {"core/passive-voice", {1, 2, 3, 5}}}},
      {.name = "mixed case",
       .text = "/* QUORVEL-Disable-Next-Line EM-DASH */\nA\nB",
       .expected = {{"core/em-dash", {1, 2}}, {"core/passive-voice", {1}}}},
      {.name = "inside a longer word",
       .text = "xquorvel-disable-file\nA",
       .expected = {{"core/em-dash", {1, 2}}}},
      {.name = "trailing letters become an unknown name",
       .text = "quorvel-disable-files\nA",
       .expected = {{"core/em-dash", {1}}}},
      {.name = "unknown names only suppress nothing past the line",
       .text = "quorvel-disable-file nope\nquorvel-disable-next-line nope\nA\nquorvel-disable "
               "nope\nB",
       .expected = {{"core/em-dash", {1, 2, 4}}}},
      {.name = "non-ASCII letters are not folded",
       .text = "quorvel-d\u0130sable-file\nA",
       .expected = {{"core/em-dash", {}}}},
      {.name = "first kind in order wins on a line",
       .text = "quorvel-enable quorvel-disable-file\nA",
       .expected = {{"core/em-dash", {1, 2}}}},
      {.name = "the text after the name is its list",
       .text = "quorvel-disable em-dash quorvel-enable\nA",
       .expected = {{"core/em-dash", {1, 2}}, {"core/passive-voice", {1}}}},
      {.name = "inside a fenced code block",
       .text = "```\n<!-- quorvel-disable em-dash -->\n```\nText",
       .expected = {{"core/em-dash", {2, 3, 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Suppressions s = parse_suppressions(c.text, kResolver);
    // The two arrays run in parallel, one entry per line. A mismatch ends the whole test, since
    // the line numbers computed below would mean nothing.
    ASSERT_EQ(s.lines.size(), s.line_starts.size());
    for (const Expectation& e : c.expected) {
      SCOPED_TRACE(e.rule);
      EXPECT_EQ(suppressed_lines(s, e.rule), e.lines);
    }
  }
}

TEST(IsSuppressed, OnlyTheStartOffsetCounts) {
  const std::string text = "A long\nquorvel-disable-next-line em-dash\nsilenced line\nlast";
  const Suppressions s = parse_suppressions(text, kResolver);
  const std::uint64_t silenced = text.find("silenced");
  EXPECT_FALSE(is_suppressed(s, "core/em-dash", 2));  // even if it ran into line 3
  // An offset inside the line, not just at its start, must map to the same line.
  EXPECT_TRUE(is_suppressed(s, "core/em-dash", silenced + 4));
  // The directive lists only em-dash, yet another rule is suppressed on the directive's own line.
  EXPECT_TRUE(is_suppressed(s, "core/no-hedging", text.find("disable")));
  EXPECT_FALSE(is_suppressed(s, "core/em-dash", text.find("last")));
  EXPECT_FALSE(is_suppressed(s, "core/em-dash", text.size() + 10));
  // With nothing parsed there is no line to look up, and even offset 0 must answer false.
  EXPECT_FALSE(is_suppressed(Suppressions{}, "core/em-dash", 0));
}

TEST(ParseSuppressions, LinesOfARangeShareOneSet) {
  const Suppressions s =
      parse_suppressions("quorvel-disable em-dash\na\nb\nc\nquorvel-enable\nd", kResolver);
  ASSERT_EQ(s.lines.size(), 6u);
  // Two null pointers would compare equal, so this has to hold before the identity check means
  // anything.
  ASSERT_NE(s.lines[1].rules, nullptr);
  // Compares addresses, not contents: lines "a" and "c" must point at one set, and equal copies
  // made per line would fail.
  EXPECT_EQ(s.lines[1].rules.get(), s.lines[3].rules.get());
  // After the enable line, "d" is back to the default state, with nothing carried over from the
  // range.
  EXPECT_EQ(s.lines[5], LineSuppression{});
}

}  // namespace
}  // namespace quorvel::core
