/*
 * Tests the planning step, which turns findings addressed by offsets in the whole text into edits
 * addressed by offsets inside single text nodes. plan_docx_edits takes the text with its node
 * spans, the findings, two flags and the id counters, and returns the edits grouped by node along
 * with counts. A replacement needs a single node to itself; otherwise it falls back to a comment.
 * Comment ids are drawn from the caller's counters as edits are placed, so the expected ids also
 * pin the planning order.
 */
#include "docx/internal/plan.h"

#include <gtest/gtest.h>

namespace quorvel::docx {
namespace {

using core::Applicability;
using core::Finding;

Finding comment_on(std::uint64_t start, std::uint64_t end, std::string message = "m") {
  return {.span = {start, end}, .message = std::move(message)};
}

Finding fix_of(std::uint64_t start, std::uint64_t end, std::string replacement,
               Applicability applicability = Applicability::MachineApplicable) {
  return {.span = {start, end},
          .message = "m",
          .fix = core::Fix{.edits = {{.range = {start, end}, .replacement = std::move(replacement)}},
                           .applicability = applicability}};
}

// "Hello world" split over two runs, then "Next" in the second paragraph.
const DocumentText kText{.text = "Hello world\n\nNext\n\n", .nodes = {{0, 0, 6}, {1, 6, 11}, {2, 13, 17}}};

// Offsets here are relative to the node. A comment inside one node both opens and closes there;
// one that spans nodes is two edits with the same id, the first only opening and the last only
// closing.
NodeEdit comment(std::uint64_t start, std::uint64_t end, std::uint64_t id, bool opens = true, bool closes = true) {
  return {.comment_text = "m", .start = start, .end = end, .comment_id = id, .opens_comment = opens,
          .closes_comment = closes};
}

// A replacement carries its comment with it under one id, so it differs from a plain comment only
// in the replacement text.
NodeEdit change(std::uint64_t start, std::uint64_t end, std::string replacement, std::uint64_t id) {
  NodeEdit edit = comment(start, end, id);
  edit.replacement = std::move(replacement);
  return edit;
}

TEST(PlanDocxEdits, PlacesEditsOnNodes) {
  const struct {
    const char* name;
    std::vector<Finding> findings;
    // Keyed by node index, and nodes without edits have no entry. Range 3 to 9 crosses the
    // boundary at 6, so it becomes 3 to 6 in node 0 and 0 to 3 in node 1, and its replacement is
    // given up.
    std::map<std::uint64_t, std::vector<NodeEdit>> edits;
    // Counts comments with an end that falls in no node. Edits with reversed or overlong ranges
    // and empty comment spans are passed over without being counted, and they use up no id.
    std::uint64_t unmarked = 0;
  } cases[] = {
      {"replacement inside one node", {fix_of(0, 5, "Hi")}, {{0, {change(0, 5, "Hi", 10)}}}},
      {"comment on a finding without a fix", {comment_on(7, 11)}, {{1, {comment(1, 5, 10)}}}},
      {"insertion at a node boundary goes to the earlier node", {fix_of(6, 6, "big ")},
       {{0, {change(6, 6, "big ", 10)}}}},
      {"range over two nodes becomes a two-half comment", {fix_of(3, 9, "x")},
       {{0, {comment(3, 6, 10, true, false)}}, {1, {comment(0, 3, 10, false, true)}}}},
      {"range into the next paragraph", {comment_on(8, 15)},
       {{1, {comment(2, 5, 10, true, false)}}, {2, {comment(0, 2, 10, false, true)}}}},
      {"start in the blank line after a paragraph", {comment_on(11, 15)}, {}, 1},
      {"end at the next paragraph's first byte", {comment_on(8, 13)}, {}, 1},
      {"replacement over two nodes beside a placed one", {fix_of(2, 6, "a"), fix_of(4, 8, "b")},
       {{0, {change(2, 6, "a", 10), comment(4, 6, 11, true, false)}}, {1, {comment(0, 2, 11, false, true)}}}},
      {"replacements before comments, each sorted by range", {comment_on(0, 2), fix_of(13, 14, "n"), fix_of(1, 3, "e")},
       {{0, {change(1, 3, "e", 10), comment(0, 2, 12)}}, {2, {change(0, 1, "n", 11)}}}},
      {"equal ranges keep their input order", {comment_on(0, 2, "first"), comment_on(0, 2, "second")},
       {{0, {{.comment_text = "first", .start = 0, .end = 2, .comment_id = 10, .opens_comment = true, .closes_comment = true},
             {.comment_text = "second", .start = 0, .end = 2, .comment_id = 11, .opens_comment = true, .closes_comment = true}}}}},
      {"bad edits are skipped, the others planned",
       {Finding{.message = "m",
                .fix = core::Fix{.edits = {{.range = {5, 3}}, {.range = {2, 99}}, {.range = {0, 1}, .replacement = "J"}}}}},
       {{0, {change(0, 1, "J", 10)}}}},
      {"empty comment span is neither planned nor counted", {comment_on(3, 3)}, {}},
      {"a usable fix with no edits adds nothing", {Finding{.span = {0, 5}, .message = "m", .fix = core::Fix{}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 10 makes the order visible: replacements take ids first, sorted by range, and
    // comments follow. A comment listed first among three findings thus gets 12.
    RevisionCounters counters{.next_revision_id = 900000, .next_comment_id = 10};
    const EditPlan plan = plan_docx_edits(kText, c.findings, true, true, counters);
    EXPECT_EQ(plan.node_edits, c.edits);
    EXPECT_EQ(plan.unmarked, c.unmarked);
    // Planning draws only comment ids; the revision counter must come out untouched.
    EXPECT_EQ(counters.next_revision_id, 900000u);
  }
}

TEST(PlanDocxEdits, OverlapInOneNodeLeavesACommentOnly) {
  const DocumentText text{.text = "abcdefghij\n\n", .nodes = {{0, 0, 10}}};
  RevisionCounters counters{.next_comment_id = 1};
  const EditPlan plan = plan_docx_edits(text, {fix_of(2, 6, "a"), fix_of(4, 8, "b")}, true, true, counters);
  // Bytes 4 to 6 are claimed by both fixes. The one that starts first keeps its replacement, and
  // the other keeps only its comment, over its full range.
  EXPECT_EQ(plan.node_edits.at(0), (std::vector<NodeEdit>{change(2, 6, "a", 1), comment(4, 8, 2)}));
  EXPECT_EQ(counters.next_comment_id, 3u);
}

// With the first flag off, an uncertain fix counts as unfixed, so the second flag then decides
// whether it survives as a comment. With both off nothing is planned.
TEST(PlanDocxEdits, FlagsDecideRewritesAndUnfixedComments) {
  const std::vector<Finding> findings{fix_of(0, 5, "Hi", Applicability::MaybeIncorrect), comment_on(7, 11)};
  const struct {
    bool include_maybe_incorrect;
    bool comment_unfixed;
    std::vector<NodeEdit> node0;
    std::size_t nodes;
    std::uint64_t ai_rewrites;
  } cases[] = {
      {true, true, {change(0, 5, "Hi", 1)}, 2, 1},
      {false, true, {comment(0, 5, 1)}, 2, 0},
      {true, false, {change(0, 5, "Hi", 1)}, 1, 1},
      {false, false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.include_maybe_incorrect << c.comment_unfixed);
    RevisionCounters counters{.next_comment_id = 1};
    const EditPlan plan = plan_docx_edits(kText, findings, c.include_maybe_incorrect, c.comment_unfixed, counters);
    EXPECT_EQ(plan.node_edits.size(), c.nodes);
    // An empty node0 means that no entry is expected, and at(0) would throw on the missing key.
    if (!c.node0.empty()) {
      EXPECT_EQ(plan.node_edits.at(0), c.node0);
    }
    EXPECT_EQ(plan.ai_rewrites, c.ai_rewrites);
  }
}

TEST(PlanDocxEdits, OffsetsInsideACharacterAreSkipped) {
  // "é" takes bytes 1 and 2.
  const DocumentText text{.text = "c\xC3\xA9z\n\n", .nodes = {{0, 0, 4}}};
  RevisionCounters counters{.next_comment_id = 1};
  const EditPlan plan =
      plan_docx_edits(text, {fix_of(2, 3, "e"), comment_on(0, 2), fix_of(1, 3, "e")}, true, true, counters);
  // Offset 2 lies between the two bytes of "é", so the fix starting there and the comment ending
  // there are both dropped. Neither took an id, which leaves 1 for the fix over the whole
  // character.
  EXPECT_EQ(plan.node_edits.at(0), (std::vector<NodeEdit>{change(1, 3, "e", 1)}));
  EXPECT_EQ(plan.unmarked, 0u);
}

TEST(CommentText, AddsASuggestionThatDiffersFromTheMessage) {
  EXPECT_EQ(comment_text({.message = "Avoid it."}), "Avoid it.");
  EXPECT_EQ(comment_text({.message = "Avoid it.", .suggestion = "Avoid it."}), "Avoid it.");
  EXPECT_EQ(comment_text({.message = "Avoid it.", .suggestion = "Use may."}), "Avoid it. \u2014 Use may.");
}

}  // namespace
}  // namespace quorvel::docx
