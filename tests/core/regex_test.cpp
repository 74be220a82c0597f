/*
 * Pins down how the regex wrapper searches, reports errors and gives up. The largest test runs
 * many patterns over ASCII subjects in two ways, through for_each_match and through repeated calls
 * of find, and expects identical match lists. The others cover empty matches, Unicode classes,
 * refused patterns, captures, and the limits on backtracking and on time, where a status tells a
 * stopped search from one without a match.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

std::vector<Match> all_matches(const Regex& re, std::string_view text) {
  std::vector<Match> out;
  // The status is checked as well, since a search cut short would otherwise pass for a short list
  // of matches.
  EXPECT_EQ(re.for_each_match(text, [&](const Match& m) {
    out.push_back(m);
    return true;
  }), MatchStatus::Ok);
  return out;
}

// The matches for_each_match reports, found one by one with find, which always
// searches with the Unicode form of the pattern.
std::vector<Match> matches_by_find(const Regex& re, std::string_view text) {
  std::vector<Match> out;
  std::size_t pos = 0;
  // The end of the text is a valid start too, because an empty match can lie there.
  while (pos <= text.size()) {
    const std::optional<Match> m = re.find(text, pos);
    if (!m) break;
    // An empty match that touches the end of the previous match is dropped, the same rule
    // for_each_match follows.
    if (m->start == m->end && !out.empty() && out.back().end == m->end) {
      pos = m->end + 1;
      continue;
    }
    out.push_back(*m);
    // After an empty match the search has to move on or it would find the same one forever. One
    // byte is a whole character here, as this helper is given ASCII subjects only.
    pos = m->start == m->end ? m->end + 1 : m->end;
  }
  return out;
}

// An all-ASCII subject is searched with the pattern compiled without Unicode
// classes; it must find exactly what the Unicode form finds.
TEST(Regex, AsciiSubjectsMatchAsTheUnicodeFormDoes) {
  const char* patterns[] = {
      "(?i)\\b\\w+(?:\\s+\\w+){0,3},\\s+\\w+(?:\\s+\\w+){0,3},\\s+and\\s+\\w+",
      "(?i)\\b(?:is|are|was|were|be|been|being)\\s+\\w+(?:ed|en)\\b",
      "\\w", "\\W", "\\d", "\\D", "\\s", "\\S", "\\b", "\\B", "\\w+\\b", "\\B\\w\\B",
      "[[:alpha:]]", "[[:alnum:]]", "[[:digit:]]", "[[:space:]]", "[[:punct:]]", "[[:upper:]]",
      "[[:lower:]]", "[[:graph:]]", "[[:print:]]", "[[:word:]]", "[[:blank:]]", "[[:cntrl:]]",
      "[^\\w\\s]", "[\\W_]+", "\\p{L}+", "\\p{P}", "(?i)[[:upper:]]+",
      // Characters outside ASCII whose case partners are ASCII letters.
      "(?i)\\x{212A}", "(?i)\\x{17F}", "(?i)[\\x{212A}\\x{17F}]\\w", "(?i)\\bſ\\w*",
      "(?i)(?<=\\s)\\w{2}(?!\\w)", "(?m)^\\s*\\S+$", "\\w*",
      // Openings of word characters and white space up to a mark, which are
      // searched only where such a run ends at the mark, and shapes close to
      // them that are searched everywhere.
      "(?i)\\w+,\\s+\\w+(?:\\s+\\w+){0,3}\\s+(?:and|or)\\s+\\w+", "\\s+\\w+;", "\\b\\b\\w{2,}\\s+\\w{1}:",
      "(?i)\\b\\w+(?:\\s+\\w+){2}\\.", "\\w+\\(\\w*\\)", "\\w+(?:\\s\\w){1,}-", "\\s\\w+,(?<=a,)",
      "\\w+\\w+,", "\\w*,", "\\w+,?", "a|\\w+,", "\\w+(?:\\s+\\w+)*+,", "\\w+?,", "\\w+(?:\\w\\s)+,",
  };
  std::string all_ascii;
  // Includes the zero byte, which std::string keeps as an ordinary character.
  for (int c = 0; c < 128; ++c) all_ascii += static_cast<char>(c);
  std::vector<std::string> subjects = {all_ascii, "", " ", "Kelvin k K s S_1 x\tx\vy\fz\r\n"};
  const char* words[] = {"The",  "rule", "is",   "clear", "simple", "and", "fair", "was", "denied", "by",
                         "KING", "s",    "k_9",  "2024",  "-",      ",",   ".",    "\t",  "\n",      "\x0b",
                         "\x1f", "\x7f", "(a)", "AND",   "  ",     "x,y", "_",    ";",   ", and", "or",
                         ":",    "a,",   "(",    ")"};
  // The standard fixes this generator's output, and the code takes remainders of it directly, so
  // the subjects are the same on every platform.
  std::mt19937 random(7);
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    for (int w = 0; w < length; ++w) {
      text += words[random() % std::size(words)];
      // One word in three is joined to the next without a space, which brings up runs and marks
      // that the list does not contain.
      if (random() % 3 != 0) text += ' ';
    }
    subjects.push_back(text);
  }
  for (const char* pattern : patterns) {
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re) << pattern;
    for (const std::string& subject : subjects) {
      SCOPED_TRACE(std::string(pattern) + " on \"" + subject + "\"");
      EXPECT_EQ(all_matches(*re, subject), matches_by_find(*re, subject));
    }
  }
}

TEST(Regex, EmptyMatchRightAfterAMatchIsSkipped) {
  auto re = Regex::compile("a*");
  ASSERT_TRUE(re);
  // After {0, 1} the pattern matches empty at 1, which is dropped, and then at 2, past the "b",
  // which counts.
  EXPECT_EQ(all_matches(*re, "ab"), (std::vector<Match>{{0, 1}, {2, 2}}));
  // "é" takes two bytes, so empty matches lie at 0 and 2 but not at 1, inside the character.
  EXPECT_EQ(all_matches(*re, "é"), (std::vector<Match>{{0, 0}, {2, 2}}));
}

TEST(Regex, UnicodeClassesAndAnchors) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {"^\\w+$", "café", true},
      {"\\bété\\b", "un été chaud", true},
      {"^a$", "a\n", false},   // $ only at the very end
      {"(?m)^b$", "a\nb\n", true},
      {"(?i)HEREBY", "hereby", true},
      {"HEREBY", "hereby", false},
      {"(?u)\\bx\\b", "a x b", true},
      {"(?iu:x)", "X", true},
      {"\\d", "٣", true},
      {"\\s", "\u00a0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re) << re.error().message;
    EXPECT_EQ(re->is_match(c.subject), c.matches);
  }
}

TEST(Regex, InvalidPatternsAreErrors) {
  // "a)|(b" would become valid if it were wrapped in a group before compiling, giving "(?:a)|(b)",
  // so it shows that a pattern has to be well formed by itself.
  for (const char* pattern : {"a)|(b", "(", "[a-", "\\C"}) {
    SCOPED_TRACE(pattern);
    auto re = Regex::compile(pattern);
    ASSERT_FALSE(re);
    EXPECT_FALSE(re.error().message.empty());
  }
  // The parentheses balance, so nothing but the depth of nesting can be the reason to refuse this
  // one.
  std::string deep(300, '(');
  deep += std::string(300, ')');
  EXPECT_FALSE(Regex::compile(deep));
}

TEST(Regex, NamedGroupsAndCaptures) {
  auto re = Regex::compile("(?<word>b+)|(c)");
  ASSERT_TRUE(re);
  ASSERT_EQ(re->group_index("word"), 1u);
  auto caps = re->captures("aac");
  ASSERT_TRUE(caps);
  // A group that took no part has no value at all, which differs from one that matched empty text.
  EXPECT_FALSE(caps->group(1).has_value());
  EXPECT_EQ(caps->group(2), (Match{2, 3}));
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit) {
  auto re = Regex::compile("(a+)+$");
  ASSERT_TRUE(re);
  std::string subject(40, 'a');
  // The final "!" keeps '$' from matching after the run; without it the pattern would succeed at
  // once.
  subject += '!';
  MatchStatus status = MatchStatus::Ok;
  EXPECT_FALSE(re->find(subject, 0, &status));
  EXPECT_EQ(status, MatchStatus::LimitExceeded);
}

TEST(MatchBudget, StopsAPatternAtItsLimitAndEverythingOnceTimeIsSpent) {
  // The "b" branch lets this pattern match an easy subject, so that a later refusal can only come
  // from its having been stopped.
  auto slow = Regex::compile("(a+)+$|b");
  auto plain = Regex::compile("b");
  ASSERT_TRUE(slow && plain);
  const std::string hostile = std::string(40, 'a') + "!";
  MatchStatus status = MatchStatus::Ok;
  {
    // The budget is not passed to find: it applies for as long as the object lives. An hour leaves
    // the match limit as the only thing that can stop a search here.
    const MatchBudget budget(std::chrono::hours(1));
    EXPECT_FALSE(slow->find(hostile, 0, &status));
    EXPECT_EQ(status, MatchStatus::LimitExceeded);
    // Stopped: an easy subject is not searched again while the budget lasts.
    EXPECT_FALSE(slow->find("b", 0, &status));
    EXPECT_EQ(status, MatchStatus::LimitExceeded);
    EXPECT_EQ(plain->find("b", 0, &status), (Match{0, 1}));
    EXPECT_FALSE(budget.spent());
  }
  EXPECT_EQ(slow->find("b", 0, &status), (Match{0, 1}));  // a new budget, a new start
  {
    const MatchBudget budget(std::chrono::nanoseconds(0));
    EXPECT_FALSE(plain->find("b", 0, &status));  // the first search checks the clock
    EXPECT_EQ(status, MatchStatus::BudgetSpent);
    EXPECT_EQ(plain->for_each_match("b b", [](const Match&) { return true; }), MatchStatus::BudgetSpent);
    EXPECT_TRUE(budget.spent());
  }
  // An empty text still gets an allowance, since a budget of zero would stop the very first
  // search, as shown above.
  EXPECT_EQ(match_allowance_for(0), std::chrono::seconds(5));
  EXPECT_EQ(match_allowance_for(3'500'000), std::chrono::seconds(20));
}

}  // namespace
}  // namespace quorvel::core
