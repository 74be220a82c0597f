// The lint command, `quorvel [FILE] [options]`: check the option combinations,
// resolve the command line into a lint request, run the lint flow, print its
// warnings and one report, apply fixes or show a diff, and decide the exit
// code. Its stages are public so that benchmarks and tests can drive the
// command without a process.
//
//   Outcome outcome = run_lint_command(cli);  // 0, 1, or a failure message
//
//   auto linted = flow::lint_document(lint_request_of(cli));  // nothing printed
//   auto report = render_lint_report(request, *linted);
#pragma once

#include <string>
#include <string_view>

#include "cli/args.h"
#include "cli/outcome.h"
#include "core/result.h"
#include "flow/lint_flow.h"

namespace quorvel::cli {

// The refusals that come before anything is read: --fix on standard input,
// --diff with JSON, --fix or --diff with the prompt format.
core::Status<> check_lint_option_combinations(const Cli& cli);

// One of kOutputFormats as the flow's format.
flow::OutputFormat output_format_of(std::string_view format);

// The command line as the flow's request; the working folder is left for the
// flow to find.
flow::LintRequest lint_request_of(const Cli& cli);

// What the report of the request's format writes.
struct ReportText {
  std::string out;  // standard output
  std::string err;  // standard error
};

// The whole report as text, for benchmarks; the command itself writes it to
// standard output in pieces. Fails only when the JSON report cannot be serialised.
core::Result<ReportText> render_lint_report(const flow::LintRequest& request, const flow::LintedDocument& linted);

Outcome run_lint_command(const Cli& cli);

}  // namespace quorvel::cli
