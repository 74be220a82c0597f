// Planning a revision: which findings become tracked changes, which become
// comments alone, and on which text node each edit lands, with offsets local to
// that node. Nothing is written here; the rewriter carries the plan out.
//
//   RevisionCounters counters{.next_revision_id = 900000, .next_comment_id = 1};
//   EditPlan plan = plan_docx_edits(text, findings, true, true, counters);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "docx/internal/document_text.h"

namespace quorvel::docx {

// The id counters of one revision pass.
struct RevisionCounters {
  std::uint64_t next_revision_id = 0;  // w:id of the next insertion or deletion
  std::uint64_t next_comment_id = 0;
  bool operator==(const RevisionCounters&) const = default;
};

// One edit inside one text node. The halves of a comment that spans several
// nodes share a comment id; an edit with a replacement opens and closes its
// comment in one node.
struct NodeEdit {
  std::string comment_text;
  std::optional<std::string> replacement;  // present for a tracked change
  std::uint64_t start = 0;                 // byte offsets local to the node's text
  std::uint64_t end = 0;
  std::uint64_t comment_id = 0;
  bool opens_comment = false;   // the comment range starts at `start`
  bool closes_comment = false;  // the range ends at `end`, where the comment is written
  bool operator==(const NodeEdit&) const = default;
};

struct EditPlan {
  std::map<std::uint64_t, std::vector<NodeEdit>> node_edits;  // by text-node index
  std::uint64_t unmarked = 0;     // edits for which no text node was found
  std::uint64_t ai_rewrites = 0;  // tracked changes placed from maybe-incorrect fixes
  bool operator==(const EditPlan&) const = default;
};

// The message, or "{message} — {suggestion}" when a suggestion differs from it.
std::string comment_text(const core::Finding& finding);

// Edits whose offsets lie outside the text, are reversed, or cut a UTF-8
// character are skipped without being counted. Comment ids are taken from
// `counters` in placement order: replacements by (start, end), then comments.
EditPlan plan_docx_edits(const DocumentText& document, const std::vector<core::Finding>& findings,
                         bool include_maybe_incorrect, bool comment_unfixed, RevisionCounters& counters);

}  // namespace quorvel::docx
