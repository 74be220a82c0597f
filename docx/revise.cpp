/*
 * Turns findings into tracked changes and comments inside a Word package held in memory. The
 * document part is read and its text extracted, the findings are planned against that text, and
 * the plan is applied to the XML before the package is written again. The first step that fails
 * ends the run with its error, so no partly revised package is returned.
 */
#include "docx/revise.h"

#include <fmt/format.h>

#include <algorithm>

#include "docx/internal/comments.h"
#include "docx/internal/document_text.h"
#include "docx/internal/package.h"
#include "docx/internal/plan.h"
#include "docx/internal/rewriter.h"

namespace quorvel::docx {
namespace {

// Revision numbering starts from this fixed value, while comment numbering starts from what the
// document already holds.
constexpr std::uint64_t kFirstRevisionId = 900000;

// Saturates instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t count(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

}  // namespace

// Reads the clock on each call, so a caller that needs repeatable output has to set its own date.
RevisionOptions default_revision_options() {
  return {.date = format_revision_date(std::chrono::system_clock::now())};
}

std::string format_revision_date(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // The floor rounds towards the past, so half a second before 1970 becomes -1 second, which the
  // maximum then raises to 0.
  const auto seconds = std::max(floor<std::chrono::seconds>(time),
                                time_point_cast<std::chrono::seconds>(sys_days{}));
  // Splits the seconds into whole days and a rest: 90061 is day 1 plus 3661 seconds, printed as
  // 1970-01-02T01:01:01Z.
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

core::Result<RevisionReport, DocxError> apply_docx_revisions(
    std::string_view docx, const std::vector<core::Finding>& findings,
    const RevisionOptions& options) {
  auto package = open_package(docx);
  if (!package) return core::fail(std::move(package).error());
  auto xml = document_part_text(*package);
  if (!xml) return core::fail(std::move(xml).error());
  auto text = extract_document_text(*xml);
  if (!text) return core::fail(std::move(text).error());
  auto comments_part = part_text(*package, "word/comments.xml");
  if (!comments_part) return core::fail(std::move(comments_part).error());

  // New comments must not reuse an existing id: if the highest is 7 the next is 8, and without a
  // comments part it is 1.
  RevisionCounters counters{.next_revision_id = kFirstRevisionId,
                            .next_comment_id = *comments_part ? max_comment_id(**comments_part) + 1 : 1};
  const EditPlan plan = plan_docx_edits(*text, findings, options.include_maybe_incorrect,
                                        options.comment_unfixed, counters);
  // With nothing to edit, the input bytes go back as they came rather than through write_package.
  if (plan.node_edits.empty()) return RevisionReport{.docx = std::string(docx), .unmarked = count(plan.unmarked)};

  auto rewritten = rewrite_document_xml(*xml, plan, options.author, options.date, counters);
  if (!rewritten) return core::fail(std::move(rewritten).error());
  set_part(*package, "word/document.xml", std::move(rewritten->xml));
  // The comments part is merged and registered only when there are comments to add, so a revision
  // without any leaves it alone.
  if (!rewritten->comments.empty()) {
    set_part(*package, "word/comments.xml", merge_comments_part(*comments_part, rewritten->comments));
    if (auto registered = register_comments_part(*package); !registered) {
      return core::fail(std::move(registered).error());
    }
  }
  auto bytes = write_package(*package);
  if (!bytes) return core::fail(std::move(bytes).error());
  // Counts each comment tied to a change as one tracked change: 5 comments, 2 of them without a
  // change, give 3.
  const std::uint64_t tracked = rewritten->comments.size() - rewritten->comments_without_change;
  // The planned number of rewrites is capped at the changes actually made, so 4 planned with 3
  // tracked reports 3. Findings left out by the planner and by the rewriter are added together.
  return RevisionReport{.docx = std::move(*bytes),
                        .tracked_changes = count(tracked),
                        .unfixed_comments = count(rewritten->comments_without_change),
                        .ai_rewrites = count(std::min(tracked, plan.ai_rewrites)),
                        .unmarked = count(plan.unmarked + rewritten->unmarked)};
}

}  // namespace quorvel::docx
