/*
 * Carries a lint from the parsed command line to its exit code. The options become one
 * LintRequest, and lint_and_report fills one LintedDocument that the printing and fixing stages
 * then read. The JSON, full and pretty reports are laid out by stream_report, both for the command
 * and for the in-memory rendering, while the prompt format branches off before it. Failures travel
 * back as values and the first one ends the run.
 */
#include "cli/lint_command.h"

#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "cli/coverage.h"
#include "cli/fix_output.h"
#include "cli/full_report.h"
#include "cli/json_report.h"
#include "cli/output.h"
#include "cli/pretty_report.h"
#include "cli/report_stream.h"
#include "cli/spinner.h"
#include "cli/style.h"
#include "cli/terminal_text.h"
#include "cli/version.h"
#include "core/revision_prompt.h"
#include "setup/setup.h"

namespace quorvel::cli {

namespace {

using flow::LintedDocument;
using flow::LintRequest;
using flow::OutputFormat;

// The lint itself, with the spinner drawing for as long as the judge works.
void run_lint_with_spinner(const LintRequest& request, LintedDocument& linted) {
  AiSpinner spinner;
  start_ai_spinner(spinner, request.quiet || request.format == OutputFormat::Json);
  // The callbacks hold the spinner by reference, so it has to outlive this call; the result lands
  // in `linted` itself.
  flow::run_lint(linted, {.progress = [&spinner](std::uint64_t done,
                                                 std::uint64_t total) { report_judge_progress(spinner, done, total); },
                          .finish = [&spinner] { finish_judge_progress(spinner); }});
  stop_ai_spinner(spinner);
}

core::Status<> stream_pretty(const LintRequest& request, const LintedDocument& linted, ReportStream& out) {
  const ReportStyle style = report_style();
  const std::string display_name = linted.input.is_stdin ? "stdin" : request.file;
  // A docx is counted as if unsafe fixes had been asked for, in step with apply_fixes_to_file,
  // which passes request.unsafe_fixes only for text files.
  const std::uint64_t fixable =
      count_fixable(linted.result.findings, request.unsafe_fixes || linted.input.is_docx);
  const std::optional<flow::AiSkipReason> skip_reason = flow::skip_reason_of(linted.judge_choice);
  // Needed even without --coverage, since the summary takes the rows too.
  const CoverageRows coverage = rules_not_run(linted.registry, linted.options, linted.result, skip_reason);
  out.text() += render_pretty_summary(linted.result, coverage, display_name, fixable, request.coverage, style);
  if (request.list) {
    if (auto streamed = stream_pretty_findings(linted.result.findings, linted.input.text, style, out); !streamed) {
      return streamed;
    }
    out.text() += '\n';
  }
  if (request.coverage) out.text() += render_coverage(coverage, style) + "\n";
  out.text() += render_setup_hint(skip_reason, style.color);
  return core::Ok{};
}

// The report of the JSON, full or pretty format, appended to `out`. The
// reports that repeat each finding's line or message go out in pieces, so
// their size never sits in memory at once.
core::Status<> stream_report(const LintRequest& request, const LintedDocument& linted, ReportStream& out) {
  // JSON is tested before quiet, so a quiet run still gets its document, while the full and pretty
  // reports come out empty. Callers must handle the prompt format first, as both do; here it would
  // be laid out as pretty.
  if (request.format == OutputFormat::Json) {
    if (auto streamed = stream_pretty_json(linted.result, out); !streamed) return streamed;
    out.text() += '\n';
    return core::Ok{};
  }
  if (request.quiet) return core::Ok{};
  if (request.format == OutputFormat::Full) {
    if (auto streamed = stream_full_report(linted.result, report_style(), out); !streamed) return streamed;
    out.text() += '\n';
    return core::Ok{};
  }
  return stream_pretty(request, linted, out);
}

// Chooses between embedding the text and naming the file. Standard input has no path and a docx
// holds its text in packed form, so both are embedded; any other file is named by its path.
ReportText render_prompt(const LintRequest& request, const LintedDocument& linted) {
  const core::ReviseTarget target = linted.input.is_stdin || linted.input.is_docx
                                        ? core::ReviseTarget::inline_text(linted.input.text)
                                        : core::ReviseTarget::file(request.file);
  auto prompt = core::build_revise_prompt(target, linted.result.findings, linted.registry);
  // Comes before the quiet test, so a quiet run without a prompt still says so on standard error.
  if (!prompt) return {.out = "", .err = "no issues found; no prompt generated\n"};
  if (request.quiet) return {.out = "", .err = ""};
  return {.out = shown_text(report_style().escape_controls, *prompt), .err = ""};
}

core::Status<> write_report(const LintRequest& request, const LintedDocument& linted) {
  if (request.format == OutputFormat::Prompt) {
    const ReportText prompt = render_prompt(request, linted);
    if (!prompt.err.empty()) write_stderr(prompt.err);
    return write_stdout(prompt.out);
  }
  // Writing stops at the first failed piece, and that failure is the command's.
  ReportStream out([](std::string_view piece) { return write_stdout(piece); });
  if (auto streamed = stream_report(request, linted, out); !streamed) return streamed;
  // Hands on what the stream still holds; without it the end of the report could be missing.
  return out.finish();
}

core::Status<> apply_fixes_to_file(const LintRequest& request, const LintedDocument& linted) {
  std::ostringstream summary;
  auto fixed = linted.input.is_docx
                   ? report_docx_review(request.file, linted.result.findings, summary, linted.input.stamp)
                   : fix_text_file(request.file, linted.input.text, linted.result.findings, request.unsafe_fixes,
                                   summary, linted.input.stamp);
  // Written before the result is looked at, so the summary is shown for a failed fix too; standard
  // error keeps it out of the report.
  write_stderr(summary.str());
  return fixed;
}

// Works from the text held in memory, not from the file, so it still has the original lines after
// --fix has rewritten the file.
core::Status<> write_diff(const LintedDocument& linted) {
  return write_stdout(render_fix_diff(linted.input.text, linted.result.findings, report_style()) + "\n");
}

int exit_code_of(const LintRequest& request, const core::LintResult& result) {
  if (!request.max_warnings.is_number) {
    // The limit is then off; saying so keeps a typo in a CI gate from passing unseen.
    warn(fmt::format("--max-warnings {} is not a number; no warning limit applies", request.max_warnings.text));
  }
  return flow::should_fail(result, request.max_warnings) ? 1 : 0;
}

// Everything after the report; the document is released before the update
// check runs.
Outcome finish_lint(const LintRequest& request, LintedDocument linted) {
  // The report comes first and a failure returns at once, so the file is left untouched when the
  // report could not be written.
  if (auto written = write_report(request, linted); !written) return core::fail(written.error());
  if (request.fix) {
    if (auto fixed = apply_fixes_to_file(request, linted); !fixed) return core::fail(fixed.error());
  }
  if (request.diff && !request.quiet) {
    if (auto written = write_diff(linted); !written) return core::fail(written.error());
  }
  // Judged on the findings as they were before any fix, so a run can repair the file and still
  // return 1.
  return exit_code_of(request, linted.result);
}

Outcome lint_and_report(const LintRequest& request) {
  auto linted = flow::prepare_lint(request);
  if (!linted) {
    // The error carries the warnings gathered up to the failure; the calls further down are not
    // reached in that case.
    show_warnings(linted.error().warnings);
    return core::fail(linted.error().error);
  }
  // Written before the spinner starts, so the two never share the line.
  show_warnings(linted->warnings);
  run_lint_with_spinner(request, *linted);
  show_warnings(linted->result.warnings);
  return finish_lint(request, std::move(*linted));
}

}  // namespace

// Standard input leaves no file to write back to. The diff goes to standard output after the
// report, so it would trail a JSON document and break it for a parser, or run on from the prompt's
// text.
core::Status<> check_lint_option_combinations(const Cli& cli) {
  if (cli.fix && cli.file == "-") return core::fail_message("--fix requires a FILE argument (cannot fix stdin)");
  if (cli.diff && cli.format == "json") return core::fail_message("--diff requires --format pretty");
  if (cli.format == "prompt" && (cli.fix || cli.diff)) {
    return core::fail_message("--fix and --diff require --format pretty");
  }
  return core::Ok{};
}

// Any name not listed, "pretty" included, gives Pretty, so a new format needs its own line here.
flow::OutputFormat output_format_of(std::string_view format) {
  if (format == "json") return OutputFormat::Json;
  if (format == "prompt") return OutputFormat::Prompt;
  if (format == "full") return OutputFormat::Full;
  return OutputFormat::Pretty;
}

flow::LintRequest lint_request_of(const Cli& cli) {
  // Designated initialisers must follow the order in which LintRequest declares its members. The
  // warning limit is parsed once here and keeps its original text, which exit_code_of needs to
  // name a bad value.
  return LintRequest{.file = cli.file,
                     .working_folder = {},
                     .format = output_format_of(cli.format),
                     .markdown = cli.markdown,
                     .enable = cli.rules,
                     .disable = cli.disable,
                     .rule_dirs = cli.rule_dir,
                     .judge = cli.judge,
                     .no_ai = cli.no_ai,
                     .max_warnings = flow::parse_warning_limit(cli.max_warnings),
                     .list = cli.list,
                     .coverage = cli.coverage,
                     .quiet = cli.quiet,
                     .unsafe_fixes = cli.unsafe_fixes,
                     .fix = cli.fix,
                     .diff = cli.diff,
                     .no_update_check = cli.no_update_check};
}

core::Result<ReportText> render_lint_report(const LintRequest& request, const LintedDocument& linted) {
  if (request.format == OutputFormat::Prompt) return render_prompt(request, linted);
  ReportText report;
  ReportStream out(append_to(report.out));
  if (auto streamed = stream_report(request, linted, out); !streamed) return core::fail(streamed.error());
  if (auto finished = out.finish(); !finished) return core::fail(finished.error());
  return report;
}

Outcome run_lint_command(const Cli& cli) {
  if (auto checked = check_lint_option_combinations(cli); !checked) return core::fail(checked.error());
  const LintRequest request = lint_request_of(cli);
  Outcome outcome = lint_and_report(request);
  // Tests for a failure, not for the exit code: a lint that ended with 1 still gets the update
  // check, while a run that failed with a message skips it.
  if (outcome) setup::check_for_update(version(), request.no_update_check, request.format == OutputFormat::Json);
  return outcome;
}

}  // namespace quorvel::cli
