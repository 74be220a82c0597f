// Carrying an EditPlan out on the main document part. Everything outside the
// runs that receive edits is copied byte for byte; each such run is cut at its
// edits' boundaries into plain runs, tracked deletions and insertions, comment
// range marks and comment reference runs, every piece keeping the run's
// properties.
//
//   auto result = rewrite_document_xml(xml, plan, "quorvel", date, counters);
//   set_part(package, "word/document.xml", result->xml);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "docx/error.h"
#include "docx/internal/plan.h"

namespace quorvel::docx {

// One comment to add to the comments part.
struct CommentRecord {
  std::uint64_t id = 0;
  std::string author;
  std::string date;  // empty: no date
  std::string comment_text;
  bool operator==(const CommentRecord&) const = default;
};

struct RewriteResult {
  std::string xml;
  std::vector<CommentRecord> comments;  // in the order they close in the document
  std::uint64_t comments_without_change = 0;
  std::uint64_t unmarked = 0;  // comment ids whose edits could not be written
};

// Tracked changes take their ids from counters.next_revision_id, which advances
// by one per insertion or deletion written. An empty `date` writes no w:date.
core::Result<RewriteResult, DocxError> rewrite_document_xml(std::string_view xml, const EditPlan& plan,
                                                            std::string_view author, std::string_view date,
                                                            RevisionCounters& counters);

}  // namespace quorvel::docx
