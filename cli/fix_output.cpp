/*
 * Carries out what follows a lint when its fixes are wanted. Plain text is edited in memory and
 * then replaces the file; a .docx is read again from disk, marked with revisions and replaced in
 * the same way; the diff path only renders and writes nothing. Both writing paths replace the file
 * first and print their summary afterwards, so a failed write returns an error and claims no
 * applied fix. The plain-text summary is counted from the findings, with the same `unsafe` value
 * that the edit step received.
 */
#include "cli/fix_output.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "cli/diff.h"
#include "core/file_io.h"
#include "core/fix.h"

namespace quorvel::cli {
namespace {

// Returns only the ending, so the caller writes the singular itself: "fix" with "es" gives "1
// fix", "2 fixes" and "0 fixes".
std::string plural(std::uint64_t count, std::string_view suffix) {
  return count == 1 ? std::string() : std::string(suffix);
}

std::size_t count_findings_with_fix(const std::vector<core::Finding>& findings) {
  std::size_t count = 0;
  for (const auto& finding : findings) count += finding.fix.has_value() ? 1 : 0;
  return count;
}

}  // namespace

// Counts findings, not edits: a fix made of three edits adds one. Of five findings where three
// have a fix and one of those is machine-applicable, the count is 1 without `unsafe` and 3 with
// it.
std::size_t count_applied_fixes(const std::vector<core::Finding>& findings, bool unsafe) {
  std::size_t count = 0;
  for (const auto& finding : findings) {
    if (!finding.fix) continue;
    if (unsafe || finding.fix->applicability == core::Applicability::MachineApplicable) ++count;
  }
  return count;
}

std::string applied_fixes_line(std::size_t count, std::string_view file) {
  return fmt::format("Applied {} fix{} to {}\n", count, plural(count, "es"), file);
}

std::string skipped_rewrites_line(const std::vector<core::Finding>& findings, bool unsafe) {
  const std::size_t applied = count_applied_fixes(findings, unsafe);
  const std::size_t with_fix = count_findings_with_fix(findings);
  // With `unsafe` both counts are equal and no line is written. The test also keeps the unsigned
  // subtraction below from wrapping; three fixes with one applied leave 2 skipped.
  if (with_fix <= applied) return {};
  const std::size_t skipped = with_fix - applied;
  return fmt::format(
      "quorvel: {} AI rewrite{} not applied (plain text has no accept/reject layer) — include "
      "them with --fix --unsafe\n",
      skipped, plural(skipped, "s"));
}

std::string write_error_text(std::string_view file, const std::error_code& error) {
  // The temporary file beside the target is the first thing a replacement
  // creates in the folder, so a folder the process may not write is where it
  // failed, even when the file itself is writable.
  if (error == std::errc::permission_denied || error == std::errc::read_only_file_system) {
    // A bare name such as "notes.md" has an empty parent path, which access() cannot look up, so
    // the current directory stands in for it.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) folder = ".";
    // The folder is named only when it refuses writing while the file itself allows it; otherwise
    // the general message below applies. The string copy supplies the terminating null that a
    // string_view does not promise.
    if (::access(folder.c_str(), W_OK) != 0 && ::access(std::string(file).c_str(), W_OK) == 0) {
      return fmt::format("failed to write {}: cannot create a temporary file in {}: {}", file,
                         folder.string(), error.message());
    }
  }
  return fmt::format("failed to write {}: {}", file, error.message());
}

core::Status<> fix_text_file(const std::string& file, std::string_view text,
                             const std::vector<core::Finding>& findings, bool unsafe,
                             std::ostream& err, const std::optional<core::FileStamp>& read_as) {
  const std::string fixed = core::apply_edits(text, findings, unsafe);
  // Unchanged text leaves the file untouched, yet the summary is still printed; without any
  // applicable fix it reads "Applied 0 fixes to" and the file name.
  if (fixed != text) {
    auto written = core::replace_file(file, fixed, {.unchanged_since = read_as});
    if (!written) return core::fail_message(write_error_text(file, written.error()));
  }
  err << applied_fixes_line(count_applied_fixes(findings, unsafe), file)
      << skipped_rewrites_line(findings, unsafe);
  return core::Ok{};
}

std::string docx_review_summary(const docx::RevisionReport& report, std::string_view file) {
  // Four tracked changes with one AI rewrite and two comments read "4 tracked changes, 1 of them
  // AI rewrite, 2 comments on findings with no automatic fix"; parts that are zero, apart from the
  // first, are left out.
  std::string parts = fmt::format("{} tracked change{}", report.tracked_changes,
                                  plural(report.tracked_changes, "s"));
  if (report.ai_rewrites != 0) {
    parts += fmt::format(", {} of them AI rewrite{}", report.ai_rewrites,
                         plural(report.ai_rewrites, "s"));
  }
  if (report.unfixed_comments != 0) {
    parts += fmt::format(", {} comment{} on findings with no automatic fix",
                         report.unfixed_comments, plural(report.unfixed_comments, "s"));
  }
  std::string out = fmt::format("Applied {} to {}\n", parts, file);
  // The same condition decides in report_docx_review whether the package is written, so the hint
  // appears only when there is something new to open.
  if (report.tracked_changes != 0 || report.unfixed_comments != 0) {
    out += "  → review in Word: Review ▸ Tracked Changes / Comments\n";
  }
  if (report.unmarked != 0) {
    out += fmt::format(
        "quorvel: {} finding{} left unmarked (span multiple runs, or overlap one that was "
        "marked)\n",
        report.unmarked, plural(report.unmarked, "s"));
  }
  return out;
}

core::Status<> report_docx_review(const std::string& file,
                                  const std::vector<core::Finding>& findings, std::ostream& err,
                                  const std::optional<core::FileStamp>& read_as) {
  core::FileStamp reread_as;
  auto bytes = core::read_file(file, {.max_bytes = core::kMaxDocumentBytes}, &reread_as);
  if (!bytes) {
    return core::fail_message(fmt::format("failed to read {}: {}", file, core::to_string(bytes.error())));
  }
  auto report = docx::apply_docx_revisions(*bytes, findings, docx::default_revision_options());
  if (!report) {
    return core::fail_message(
        fmt::format("failed to apply fixes to {}: {}", file, docx::to_string(report.error())));
  }
  if (report->tracked_changes != 0 || report->unfixed_comments != 0) {
    // The caller's stamp takes precedence because the findings belong to the version that was
    // linted; the stamp of the read above serves only when none was given.
    auto written = core::replace_file(file, report->docx, {.unchanged_since = read_as.value_or(reread_as)});
    if (!written) return core::fail_message(write_error_text(file, written.error()));
  }
  err << docx_review_summary(*report, file);
  return core::Ok{};
}

std::string render_fix_diff(std::string_view text, const std::vector<core::Finding>& findings,
                            ReportStyle style) {
  return render_diff(text, core::apply_fixes(text, findings), style);
}

}  // namespace quorvel::cli
