// One pass over a main document part that finds the runs (elements of local
// name `r`) carrying planned edits and decides which edits can be written.
// A run can be rebuilt only when it is a `w:r` outside earlier tracked changes
// whose one direct `t` child is its only text node and whose other children are
// its properties; an edit on any other node is blocked, and so is every other
// edit of the same comment, so no comment range is ever left half-written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "docx/error.h"
#include "docx/internal/plan.h"

namespace quorvel::docx {

struct ScannedRun {
  std::size_t begin = 0;  // raw bytes of the whole run, start tag through end tag
  std::size_t end = 0;
  std::uint64_t node = 0;            // index of its one text node
  std::string text;                  // that node's text, unescaped
  std::string_view run_properties;   // raw bytes of its last rPr child, or empty
};

struct RunScan {
  std::vector<ScannedRun> runs;         // rebuildable runs with edits, in document order
  std::set<std::uint64_t> blocked_ids;  // comment ids whose edits cannot be written
};

// Malformed XML gives a MalformedDocument error with the reader's text.
core::Result<RunScan, DocxError> scan_runs(std::string_view xml, const EditPlan& plan);

}  // namespace quorvel::docx
