/*
 * Turns findings into an EditPlan. plan_docx_edits gathers candidates from fix edits and from the
 * spans of unfixed findings, drops those whose ranges don't fit the text, sorts each group and
 * feeds them one at a time to Placer. Placer looks up the text nodes holding a range, makes the
 * offsets local to them and numbers the comments. Order matters: placing a candidate moves both
 * the comment counter and last_end, so an earlier rewrite wins over a later one that overlaps it.
 */
#include "docx/internal/plan.h"

#include <algorithm>

#include "core/unicode.h"

namespace quorvel::docx {
namespace {

// Offsets here count bytes of the whole document text; Placer::place() turns them into node-local
// ones.
struct Candidate {
  std::string comment_text;
  std::optional<std::string> replacement;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool maybe_incorrect = false;
};

// With include_maybe_incorrect set, a fix of any applicability passes, not just a MaybeIncorrect
// one.
bool has_usable_fix(const core::Finding& finding, bool include_maybe_incorrect) {
  return finding.fix && (finding.fix->applicability == core::Applicability::MachineApplicable ||
                         include_maybe_incorrect);
}

// A range the planner can use: in order, inside the text, on character boundaries.
bool is_valid_range(std::string_view text, std::uint64_t start, std::uint64_t end) {
  // The two comparisons come first, so both offsets are known to lie within the text before
  // is_char_boundary looks at them.
  return start <= end && end <= text.size() && core::is_char_boundary(text, start) &&
         core::is_char_boundary(text, end);
}

// Spans are sorted and do not overlap, so the first node whose end reaches an
// offset is the only one that can hold it.
const TextNodeSpan* first_node_ending_at_or_after(const std::vector<TextNodeSpan>& nodes, std::uint64_t offset,
                                                  bool strictly_after) {
  // Binary search over the sorted spans. With nodes 0..5 and 5..9 and offset 5, strictly_after
  // picks the second node, while the other mode picks the first.
  const auto it = std::partition_point(nodes.begin(), nodes.end(), [&](const TextNodeSpan& node) {
    return strictly_after ? node.end <= offset : node.end < offset;
  });
  return it == nodes.end() ? nullptr : &*it;
}

struct NodePair {
  const TextNodeSpan* start = nullptr;
  const TextNodeSpan* end = nullptr;
};

NodePair find_nodes(const std::vector<TextNodeSpan>& nodes, std::uint64_t s, std::uint64_t e) {
  if (s == e) {
    const TextNodeSpan* node = first_node_ending_at_or_after(nodes, s, false);
    if (node == nullptr || node->start > s) return {};
    return {node, node};
  }
  const TextNodeSpan* first = first_node_ending_at_or_after(nodes, s, true);
  const TextNodeSpan* last = first_node_ending_at_or_after(nodes, e, false);
  // With nodes 0..5 and 6..9, a range ending at 6 finds the second node, but that node starts at 6
  // and holds none of the range, so nothing is returned.
  if (first == nullptr || first->start > s || last == nullptr || last->start >= e) return {};
  return {first, last};
}

// Replacements must arrive in ascending order of start, because last_end remembers just the end of
// the latest accepted one.
struct Placer {
  const DocumentText& document;
  RevisionCounters& counters;
  EditPlan plan;
  std::uint64_t last_end = 0;

  void place(const Candidate& c) {
    const NodePair nodes = find_nodes(document.nodes, c.start, c.end);
    if (nodes.start == nullptr) {
      // Leaving before the counter moves means an unplaced candidate uses up no comment id.
      ++plan.unmarked;
      return;
    }
    const std::uint64_t id = counters.next_comment_id++;
    // A range across nodes becomes a comment alone, even if it carried a replacement. With nodes
    // 0..5 and 5..9, the range 3..7 gives 3..5 in the first and 0..2 in the second; nodes in
    // between get no edit.
    if (nodes.start != nodes.end) {
      plan.node_edits[nodes.start->index].push_back({.comment_text = c.comment_text,
                                                     .start = c.start - nodes.start->start,
                                                     .end = nodes.start->end - nodes.start->start,
                                                     .comment_id = id,
                                                     .opens_comment = true});
      plan.node_edits[nodes.end->index].push_back({.comment_text = c.comment_text,
                                                   .start = 0,
                                                   .end = c.end - nodes.end->start,
                                                   .comment_id = id,
                                                   .closes_comment = true});
      return;
    }
    NodeEdit edit{.comment_text = c.comment_text,
                  .start = c.start - nodes.start->start,
                  .end = c.end - nodes.start->start,
                  .comment_id = id,
                  .opens_comment = true,
                  .closes_comment = true};
    // After a rewrite of 2..6, one of 4..8 keeps its comment but loses its replacement, while one
    // starting at 6 is still accepted.
    if (c.replacement && c.start >= last_end) {
      edit.replacement = c.replacement;
      plan.ai_rewrites += c.maybe_incorrect ? 1 : 0;
      last_end = c.end;
    }
    plan.node_edits[nodes.start->index].push_back(std::move(edit));
  }
};

}  // namespace

std::string comment_text(const core::Finding& finding) {
  if (finding.suggestion && *finding.suggestion != finding.message) {
    return finding.message.str() + " \u2014 " + finding.suggestion->str();
  }
  return finding.message.str();
}

EditPlan plan_docx_edits(const DocumentText& document, const std::vector<core::Finding>& findings,
                         bool include_maybe_incorrect, bool comment_unfixed, RevisionCounters& counters) {
  const std::string_view text = document.text;
  std::vector<Candidate> replacements;
  std::vector<Candidate> comments;
  for (const core::Finding& finding : findings) {
    // A finding with a usable fix doesn't fall back to a comment on its span, even if its edits
    // are all skipped below.
    if (has_usable_fix(finding, include_maybe_incorrect)) {
      const bool maybe_incorrect = finding.fix->applicability == core::Applicability::MaybeIncorrect;
      for (const core::FixEdit& edit : finding.fix->edits) {
        if (!is_valid_range(text, edit.range.start, edit.range.end)) continue;
        replacements.push_back({comment_text(finding), edit.replacement, edit.range.start, edit.range.end,
                                maybe_incorrect});
      }
    } else if (comment_unfixed && finding.span.start < finding.span.end &&
               is_valid_range(text, finding.span.start, finding.span.end)) {
      // Unlike fix edits, which may be pure insertions at a point, a comment needs a span that
      // covers some text.
      comments.push_back({comment_text(finding), std::nullopt, finding.span.start, finding.span.end, false});
    }
  }
  const auto by_range = [](const Candidate& a, const Candidate& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  };
  // The stable sort keeps the order of the findings for equal ranges, so of two rewrites of the
  // same non-empty range the earlier finding's wins.
  std::stable_sort(replacements.begin(), replacements.end(), by_range);
  std::stable_sort(comments.begin(), comments.end(), by_range);
  Placer placer{document, counters};
  for (const Candidate& c : replacements) placer.place(c);
  for (const Candidate& c : comments) placer.place(c);
  // A member isn't moved implicitly on return, so without std::move the whole plan would be
  // copied.
  return std::move(placer.plan);
}

}  // namespace quorvel::docx
