// What the lint command does after its report when `--fix` or `--diff` is
// given: the fixes applied to FILE in place (plain text and Markdown), the
// findings written into a Word document for review (.docx), the summaries of
// both on standard error, and the diff text of the machine-applicable edits.
//
//   auto fixed = fix_text_file(cli.file, text, result.findings, cli.unsafe_fixes, std::cerr);
//   if (!fixed) return fixed.error();
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/style.h"
#include "core/file_io.h"
#include "core/result.h"
#include "core/types.h"
#include "docx/revise.h"

namespace quorvel::cli {

// Applies the findings' fix edits (maybe-incorrect ones only when `unsafe`) to
// `text`, the content of `file` as linted, and writes the result over `file`
// unless it equals `text`; then writes the summary lines to `err`. `file` is
// FILE as typed; with `read_as`, a file that is no longer that version is left
// alone. Fails with "failed to write {}: {}".
core::Status<> fix_text_file(const std::string& file, std::string_view text,
                             const std::vector<core::Finding>& findings, bool unsafe,
                             std::ostream& err, const std::optional<core::FileStamp>& read_as = std::nullopt);

// The .docx branch of `--fix`: every finding marked in the package as a tracked
// change or a comment, the package written back when anything was marked, and
// the summary lines on `err`. Fails with "failed to read {}: {}", "failed to
// apply fixes to {}: {}" or "failed to write {}: {}".
core::Status<> report_docx_review(const std::string& file,
                                  const std::vector<core::Finding>& findings, std::ostream& err,
                                  const std::optional<core::FileStamp>& read_as = std::nullopt);

// The findings `--fix` applies on plain text: those with a machine-applicable
// fix, or with any fix under `--unsafe`.
std::size_t count_applied_fixes(const std::vector<core::Finding>& findings, bool unsafe);

// "Applied {} fix{} to {}\n"
std::string applied_fixes_line(std::size_t count, std::string_view file);

// "quorvel: {} AI rewrite{} not applied (...) — include them with --fix
// --unsafe\n" for the findings with a fix that `--fix` left out, or "" when none
// was.
std::string skipped_rewrites_line(const std::vector<core::Finding>& findings, bool unsafe);

// Everything report_docx_review writes to standard error after a revision.
std::string docx_review_summary(const docx::RevisionReport& report, std::string_view file);

// "failed to write {}: {}" with the system's text for `error`; a folder the
// temporary file could not be created in is named.
std::string write_error_text(std::string_view file, const std::error_code& error);

// The `--diff` text: `text` against `text` with the machine-applicable edits
// applied, whatever `--unsafe` says.
std::string render_fix_diff(std::string_view text, const std::vector<core::Finding>& findings,
                            ReportStyle style);

}  // namespace quorvel::cli
