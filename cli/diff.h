// The line diff that `--diff` prints and the interactive terminal shows: which
// lines of a text a revision keeps, removes and adds, trimmed to the changed
// lines and their neighbours.
//
//   auto entries = diff_with_context(diff_lines(old_text, new_text), 1);
//   std::string text = render_diff(old_text, new_text, report_style());
#pragma once

#include <string>
#include <string_view>

#include "cli/style.h"
#include "flow/diff.h"

namespace quorvel::cli {

using flow::DiffEntry;
using flow::DiffKind;
using flow::DiffLine;
using flow::Gap;
using flow::diff_lines;
using flow::diff_with_context;

// The diff text, lines joined with "\n": "  " unchanged (dim), "- " removed
// (red), "+ " added (green), "···" for a gap (dim), one line of context; "no
// applicable fixes" (dim) when the texts are equal. The lines are the
// document's own, so with `style.escape_controls` their control characters are
// written escaped.
std::string render_diff(std::string_view old_text, std::string_view new_text, ReportStyle style);

}  // namespace quorvel::cli
