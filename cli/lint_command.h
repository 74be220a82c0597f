// The lint command, `quorvel [FILE] [options]`: check the option combinations,
// read the document, discover the configuration, build the registry, choose
// the judge, lint, print one report, apply fixes or show a diff, and decide the
// exit code. Its stages are public so that benchmarks and tests can drive the
// flow without a process.
//
//   Outcome outcome = run_lint_command(cli);  // 0, 1, or a failure message
//
//   auto linted = lint_document(cli);            // no report printed
//   auto report = render_lint_report(cli, *linted);
#pragma once

#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/coverage.h"
#include "cli/judge_selection.h"
#include "cli/lint_input.h"
#include "cli/outcome.h"
#include "config/discovery.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// The refusals that come before anything is read: --fix on standard input,
// --diff with JSON, --fix or --diff with the prompt format.
core::Status<> check_lint_option_combinations(const Cli& cli);

// The command line's markdown value: for standard input true with --markdown,
// else absent (the configuration decides); for a file true with --markdown or a
// ".md" extension, else false.
std::optional<bool> cli_markdown_value(const Cli& cli, const LintInput& input);

// One document linted, with everything its report needs.
struct LintedDocument {
  LintInput input;
  config::ConfigDiscovery discovery;  // the file configuration and its folder
  core::RuleRegistry registry;
  core::LintOptions options;  // the command line laid over the file configuration
  JudgeChoice judge_choice;
  core::LintResult result;
  CoverageRows coverage;
};

// Reads the input, discovers the configuration from the working folder, builds
// the registry, chooses the judge and lints, with the spinner running around
// the lint alone. Warnings and notes go to standard error as they arise.
core::Result<LintedDocument> lint_document(const Cli& cli);

// What the report of `cli.format` writes.
struct ReportText {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Fails only when the JSON report cannot be serialised.
core::Result<ReportText> render_lint_report(const Cli& cli, const LintedDocument& linted);

Outcome run_lint_command(const Cli& cli);

}  // namespace quorvel::cli
