#include "cli/lint_command.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/fix_output.h"
#include "cli/full_report.h"
#include "cli/json_report.h"
#include "cli/pretty_report.h"
#include "cli/run.h"
#include "cli/spinner.h"
#include "cli/style.h"
#include "cli/version.h"
#include "config/merge.h"
#include "core/revision_prompt.h"
#include "setup/setup.h"

namespace quorvel::cli {

namespace {

std::optional<AiSkipReason> skip_reason_of(const JudgeChoice& choice) {
  if (const auto* reason = std::get_if<AiSkipReason>(&choice)) return *reason;
  return std::nullopt;
}

std::optional<std::string> model_of(const JudgeChoice& choice) {
  if (const auto* model = std::get_if<std::string>(&choice)) return *model;
  return std::nullopt;
}

core::Result<JudgeChoice> choose_judge(const Cli& cli, const core::LintOptions& file_options) {
  auto choice = resolve_judge_model(cli.judge, cli.no_ai, file_options);
  if (!choice) return choice;
  if (const auto model = model_of(*choice)) {
    // Written before the spinner starts, so the two never share the line.
    if (auto note = local_model_note(file_options, *model)) write_stderr_line(*note);
  }
  return choice;
}

// The lint itself, with the spinner drawing for as long as the judge works.
void run_lint(const Cli& cli, LintedDocument& linted) {
  AiSpinner spinner;
  start_ai_spinner(spinner, cli.quiet || cli.format == "json");
  linted.result = lint_input(
      linted.input.text, linted.options, linted.registry, model_of(linted.judge_choice),
      [&spinner](std::uint64_t done, std::uint64_t total) { report_judge_progress(spinner, done, total); },
      [&spinner] { finish_judge_progress(spinner); });
  stop_ai_spinner(spinner);
}

std::string render_pretty(const Cli& cli, const LintedDocument& linted) {
  const ReportStyle style = report_style();
  const std::string display_name = linted.input.is_stdin ? "stdin" : cli.file;
  const std::uint64_t fixable = count_fixable(linted.result.findings, cli.unsafe_fixes || linted.input.is_docx);
  std::string out =
      render_pretty_summary(linted.result, linted.coverage, display_name, fixable, cli.coverage, style);
  if (cli.list) out += render_pretty_findings(linted.result.findings, linted.input.text, style) + "\n";
  if (cli.coverage) out += render_coverage(linted.coverage, style) + "\n";
  out += render_setup_hint(skip_reason_of(linted.judge_choice), style.color);
  return out;
}

ReportText render_prompt(const Cli& cli, const LintedDocument& linted) {
  const core::ReviseTarget target = linted.input.is_stdin || linted.input.is_docx
                                        ? core::ReviseTarget::inline_text(linted.input.text)
                                        : core::ReviseTarget::file(cli.file);
  auto prompt = core::build_revise_prompt(target, linted.result.findings, linted.registry);
  if (!prompt) return {.out = "", .err = "no issues found; no prompt generated\n"};
  return {.out = cli.quiet ? "" : std::move(*prompt), .err = ""};
}

core::Status<> write_report(const Cli& cli, const LintedDocument& linted) {
  auto report = render_lint_report(cli, linted);
  if (!report) return core::fail(report.error());
  if (!report->err.empty()) std::fputs(report->err.c_str(), stderr);
  return write_stdout(report->out);
}

core::Status<> apply_fixes_to_file(const Cli& cli, const LintedDocument& linted) {
  if (linted.input.is_docx) return report_docx_review(cli.file, linted.result.findings, std::cerr);
  return fix_text_file(cli.file, linted.input.text, linted.result.findings, cli.unsafe_fixes, std::cerr);
}

core::Status<> write_diff(const LintedDocument& linted) {
  return write_stdout(render_fix_diff(linted.input.text, linted.result.findings, report_style()) + "\n");
}

int exit_code_of(const Cli& cli, const core::LintResult& result) {
  if (!max_warnings_is_number(cli.max_warnings)) {
    // The limit is then off; saying so keeps a typo in a CI gate from passing unseen.
    write_stderr_line(fmt::format("quorvel: warning: --max-warnings {} is not a number; no warning limit applies",
                                  cli.max_warnings));
  }
  return should_fail(result, cli.max_warnings) ? 1 : 0;
}

// Everything after the report; the document is released before the update
// check runs.
Outcome finish_lint(const Cli& cli, LintedDocument linted) {
  if (auto written = write_report(cli, linted); !written) return core::fail(written.error());
  if (cli.fix) {
    if (auto fixed = apply_fixes_to_file(cli, linted); !fixed) return core::fail(fixed.error());
  }
  if (cli.diff && !cli.quiet) {
    if (auto written = write_diff(linted); !written) return core::fail(written.error());
  }
  return exit_code_of(cli, linted.result);
}

}  // namespace

core::Status<> check_lint_option_combinations(const Cli& cli) {
  if (cli.fix && cli.file == "-") return core::fail_message("--fix requires a FILE argument (cannot fix stdin)");
  if (cli.diff && cli.format == "json") return core::fail_message("--diff requires --format pretty");
  if (cli.format == "prompt" && (cli.fix || cli.diff)) {
    return core::fail_message("--fix and --diff require --format pretty");
  }
  return core::Ok{};
}

std::optional<bool> cli_markdown_value(const Cli& cli, const LintInput& input) {
  if (input.is_stdin) return cli.markdown ? std::optional<bool>(true) : std::nullopt;
  return cli.markdown || input.is_markdown;
}

core::Result<LintedDocument> lint_document(const Cli& cli) {
  auto input = read_lint_input(cli.file);
  if (!input) return core::fail(input.error());
  auto discovery = discover_from_working_folder();
  if (!discovery) return core::fail(discovery.error());
  const std::optional<bool> markdown = cli_markdown_value(cli, *input);
  auto registry = build_rule_registry(discovery->options, discovery->config_dir, cli.rule_dir);
  if (!registry) return core::fail(registry.error());
  auto choice = choose_judge(cli, discovery->options);
  if (!choice) return core::fail(choice.error());

  LintedDocument linted{.input = std::move(*input),
                        .discovery = std::move(*discovery),
                        .registry = std::move(*registry),
                        .options = {},
                        .judge_choice = std::move(*choice),
                        .result = {},
                        .coverage = {}};
  linted.options = config::overlay_cli_options(linted.discovery.options, cli_lint_options(cli, markdown));
  run_lint(cli, linted);
  linted.coverage =
      rules_not_run(linted.registry, linted.options, linted.result, skip_reason_of(linted.judge_choice));
  return linted;
}

core::Result<ReportText> render_lint_report(const Cli& cli, const LintedDocument& linted) {
  if (cli.format == "json") {
    auto json = to_pretty_json(linted.result);
    if (!json) return core::fail(json.error());
    return ReportText{.out = std::move(*json) + "\n", .err = ""};
  }
  if (cli.format == "prompt") return render_prompt(cli, linted);
  if (cli.quiet) return ReportText{};
  if (cli.format == "full") return ReportText{.out = render_full_report(linted.result, report_style()) + "\n"};
  return ReportText{.out = render_pretty(cli, linted), .err = ""};
}

Outcome run_lint_command(const Cli& cli) {
  if (auto checked = check_lint_option_combinations(cli); !checked) return core::fail(checked.error());
  Outcome outcome = [&]() -> Outcome {
    auto linted = lint_document(cli);
    if (!linted) return core::fail(linted.error());
    return finish_lint(cli, std::move(*linted));
  }();
  if (outcome) setup::check_for_update(version(), cli.no_update_check, cli.format == "json");
  return outcome;
}

}  // namespace quorvel::cli
