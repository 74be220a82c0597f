// The report of the format "pretty": a short summary of the lint (counts, one
// row per rule tier, the score, what to do next), the findings list of `--list`
// with an excerpt of each finding's line, and the set-up hint shown when AI
// review could not run. Each renderer returns the text, and the list can also
// be appended to a ReportStream.
//
//   std::string out = render_pretty_summary(result, rows, "memo.md", fixable,
//                                           cli.coverage, report_style());
//   if (cli.list) out += render_pretty_findings(result.findings, text, style) + "\n";
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/ai_skip_reason.h"
#include "cli/coverage.h"
#include "cli/report_stream.h"
#include "cli/style.h"
#include "core/types.h"

namespace quorvel::cli {

// Findings whose fix `--fix` would apply: machine-applicable ones, or any fix
// when `any_fix` (given `--unsafe`, or a .docx input).
std::uint64_t count_fixable(const std::vector<core::Finding>& findings, bool any_fix);

// 1234567 -> "1,234,567"
std::string with_thousands_separators(std::uint64_t number);

// `display_name` is "stdin" or FILE as typed; it is shown through display_path.
// The text ends with a line break.
std::string render_pretty_summary(const core::LintResult& result, const CoverageRows& rows,
                                  std::string_view display_name, std::uint64_t fixable_count,
                                  bool coverage, ReportStyle style);

// `text` is the linted text the findings' spans point into. The caller adds one
// line break.
std::string render_pretty_findings(const std::vector<core::Finding>& findings,
                                   std::string_view text, ReportStyle style);

// The same list appended to `out`, which hands it on in pieces: each finding
// repeats its message, so the list may be far larger than the document. A
// sink's failure stops it and is returned.
core::Status<> stream_pretty_findings(const std::vector<core::Finding>& findings, std::string_view text,
                                      ReportStyle style, ReportStream& out);

// "  {hint}\n\n" when the judge stayed off for a reason the user can act on,
// else the empty text (also for a disabled judge and for no reason at all).
std::string render_setup_hint(const std::optional<flow::AiSkipReason>& skip_reason, bool color);

}  // namespace quorvel::cli
