// The report of the format "full": every finding on one line with its stored
// excerpt and suggestion below it, then the score line.
//
//   std::fputs((render_full_report(result, report_style()) + "\n").c_str(), stdout);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/style.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// Lines joined with "\n"; the caller adds one line break.
std::string render_full_report(const core::LintResult& result, ReportStyle style);

// The same text handed to `sink` in pieces of about 64 KiB, as the report
// repeats each finding's line and may be far larger than the document; a
// sink's failure stops it and is returned.
core::Status<> stream_full_report(const core::LintResult& result, ReportStyle style,
                                  const std::function<core::Status<>(std::string_view)>& sink);

}  // namespace quorvel::cli
