// Findings written back into a Word document for review: a tracked change
// (carrying a comment with the finding's message) where the finding has a fix
// that applies, a comment alone where it has none. The input bytes are never
// changed; the caller writes the revised package.
//
//   auto report = apply_docx_revisions(bytes, result.findings, default_revision_options());
//   if (report && report->tracked_changes + report->unfixed_comments > 0) write(report->docx);
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/types.h"
#include "docx/error.h"

namespace quorvel::docx {

struct RevisionOptions {
  std::string author = "quorvel";
  std::string date;                     // "2026-01-31T09:05:00Z"; empty writes no date
  bool include_maybe_incorrect = true;  // maybe-incorrect fixes become tracked changes too
  bool comment_unfixed = true;          // comment on findings without a fix
  bool operator==(const RevisionOptions&) const = default;
};

struct RevisionReport {
  std::string docx;  // the revised package; the input bytes when nothing was marked
  std::uint32_t tracked_changes = 0;
  std::uint32_t unfixed_comments = 0;  // comments on findings without an automatic fix
  std::uint32_t ai_rewrites = 0;       // tracked changes that come from maybe-incorrect fixes
  std::uint32_t unmarked = 0;          // findings that could not be placed
  bool operator==(const RevisionReport&) const = default;
};

// Author "quorvel", the current UTC time, maybe-incorrect fixes included,
// comments on unfixed findings on.
RevisionOptions default_revision_options();

// "{year:04}-{month:02}-{day:02}T{hour:02}:{minute:02}:{second:02}Z"; a time
// before 1970 counts as the first second of 1970.
std::string format_revision_date(std::chrono::system_clock::time_point time);

core::Result<RevisionReport, DocxError> apply_docx_revisions(
    std::string_view docx, const std::vector<core::Finding>& findings,
    const RevisionOptions& options);

}  // namespace quorvel::docx
