// The JSON report of `--format json`: the whole lint result as one indented
// document for tools and editors. Member order is part of the format; optional
// members are left out rather than written as null.
//
//   auto json = to_pretty_json(result);
//   if (json) std::fputs((*json + "\n").c_str(), stdout);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// The document without a trailing line break (the command prints one). Fails
// only when a text of the result is not valid UTF-8.
core::Result<std::string> to_pretty_json(const core::LintResult& result);

// Takes one piece of a report; a failure stops the report.
using ReportSink = std::function<core::Status<>(std::string_view)>;

// The same document handed to `sink` in pieces of about 64 KiB, so a report
// far larger than the document (every finding repeats its line) is never held
// whole. The texts are checked before the first piece, so a failure writes
// nothing; a sink's failure is returned as it is.
core::Status<> stream_pretty_json(const core::LintResult& result, const ReportSink& sink);

// {"diagnostics": [...], "stats": {...}, "judge": {...}}, "judge" only when a
// judge ran.
void write_json_report(JsonWriter& json, const core::LintResult& result);

// The member `name`: {"start": ..., "end": ...}.
void write_json_span(JsonWriter& json, std::string_view name, const core::Span& span);

}  // namespace quorvel::cli
