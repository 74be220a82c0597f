// The report of the format "full": every finding on one line with its stored
// excerpt and suggestion below it, then the score line.
//
//   std::fputs((render_full_report(result, report_style()) + "\n").c_str(), stdout);
#pragma once

#include <string>

#include "cli/report_stream.h"
#include "cli/style.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// Lines joined with "\n"; the caller adds one line break.
std::string render_full_report(const core::LintResult& result, ReportStyle style);

// The same text appended to `out`, which hands it on in pieces, as the report
// repeats each finding's line and may be far larger than the document; a
// sink's failure stops it and is returned.
core::Status<> stream_full_report(const core::LintResult& result, ReportStyle style, ReportStream& out);

}  // namespace quorvel::cli
