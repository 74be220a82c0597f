// The JSON report of `--format json`: the whole lint result as one indented
// document for tools and editors. Member order is part of the format; optional
// members are left out rather than written as null.
//
//   auto json = to_pretty_json(result);
//   if (json) std::fputs((*json + "\n").c_str(), stdout);
#pragma once

#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "cli/report_stream.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// The document without a trailing line break (the command prints one). Fails
// only when a text of the result is not valid UTF-8.
core::Result<std::string> to_pretty_json(const core::LintResult& result);

// The same document appended to `out`, which hands it on in pieces: a report
// far larger than the document (every finding repeats its line) is never held
// whole. Every text is checked before the first byte, so the failure for text
// that is not valid UTF-8 leaves `out` as it was; a sink's failure is returned
// as it is.
core::Status<> stream_pretty_json(const core::LintResult& result, ReportStream& out);

// The member `name`: {"start": ..., "end": ...}.
void write_json_span(JsonWriter& json, std::string_view name, const core::Span& span);

}  // namespace quorvel::cli
