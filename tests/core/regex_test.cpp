#include "core/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::core {
namespace {

std::vector<Match> all_matches(const Regex& re, std::string_view text) {
  std::vector<Match> out;
  EXPECT_EQ(re.for_each_match(text, [&](const Match& m) {
    out.push_back(m);
    return true;
  }), MatchStatus::Ok);
  return out;
}

TEST(Regex, EmptyMatchRightAfterAMatchIsSkipped) {
  auto re = Regex::compile("a*");
  ASSERT_TRUE(re);
  EXPECT_EQ(all_matches(*re, "ab"), (std::vector<Match>{{0, 1}, {2, 2}}));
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
  for (const char* pattern : {"a)|(b", "(", "[a-", "\\C"}) {
    SCOPED_TRACE(pattern);
    auto re = Regex::compile(pattern);
    ASSERT_FALSE(re);
    EXPECT_FALSE(re.error().message.empty());
  }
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
  EXPECT_FALSE(caps->group(1).has_value());
  EXPECT_EQ(caps->group(2), (Match{2, 3}));
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit) {
  auto re = Regex::compile("(a+)+$");
  ASSERT_TRUE(re);
  std::string subject(40, 'a');
  subject += '!';
  MatchStatus status = MatchStatus::Ok;
  EXPECT_FALSE(re->find(subject, 0, &status));
  EXPECT_EQ(status, MatchStatus::LimitExceeded);
}

TEST(MatchBudget, StopsAPatternAtItsLimitAndEverythingOnceTimeIsSpent) {
  auto slow = Regex::compile("(a+)+$|b");
  auto plain = Regex::compile("b");
  ASSERT_TRUE(slow && plain);
  const std::string hostile = std::string(40, 'a') + "!";
  MatchStatus status = MatchStatus::Ok;
  {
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
  EXPECT_EQ(match_allowance_for(0), std::chrono::seconds(5));
  EXPECT_EQ(match_allowance_for(3'500'000), std::chrono::seconds(20));
}

}  // namespace
}  // namespace quorvel::core
