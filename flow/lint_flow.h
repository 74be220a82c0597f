// The lint flow: one document from a resolved request to a finished result,
// with every warning as a value and nothing printed. The command line, the
// interactive terminal and `learn` all lint through it; each shows the
// warnings and renders the result its own way.
//
//   LintRequest request{.file = "memo.md", .working_folder = cwd};
//   auto linted = lint_document(request);       // read, discover, build, choose, lint
//   if (!linted) { show(linted.error().warnings); return fail(linted.error().error); }
//   show(linted->warnings);                     // discovery, registry, judge choice
//   show(linted->result.warnings);              // the lint's own
//
// A caller that draws progress prepares first, starts its drawing, then lints:
//
//   auto prepared = prepare_lint(request);
//   run_lint(*prepared, {.progress = on_progress, .finish = on_finish});
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/discovery.h"
#include "core/judge.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/types.h"
#include "core/warning.h"
#include "flow/judge_selection.h"
#include "flow/lint_input.h"
#include "flow/warning_limit.h"

namespace quorvel::flow {

enum class OutputFormat : std::uint8_t { Pretty, Json, Prompt, Full };

// One lint command, resolved: texts parsed, the working folder known.
struct LintRequest {
  std::string file = "-";                // as typed, for messages; "-" is standard input
  // Where configuration discovery starts; empty for the process's working
  // folder, found when the lint is prepared (a folder that cannot be read then
  // fails with the system's text alone).
  std::filesystem::path working_folder;
  OutputFormat format = OutputFormat::Pretty;
  bool markdown = false;                            // --markdown
  std::optional<std::vector<std::string>> enable;   // --rules
  std::optional<std::vector<std::string>> disable;  // --disable
  std::vector<std::filesystem::path> rule_dirs;     // --rule-dir, as typed (relative to the working folder)
  // Absent: not given; empty: a bare --judge (the configured model); else a model specification.
  std::optional<std::string> judge;
  bool no_ai = false;
  WarningLimit max_warnings = parse_warning_limit("inf");
  // What happens around the report; the flow itself reads none of these.
  bool list = false;
  bool coverage = false;
  bool quiet = false;
  bool unsafe_fixes = false;
  bool fix = false;
  bool diff = false;
  bool no_update_check = false;

  bool operator==(const LintRequest&) const = default;
};

// A flow that failed, with the warnings raised before it did.
struct FlowError {
  core::Error error;
  core::Warnings warnings;

  bool operator==(const FlowError&) const = default;
};

// One document linted, with everything its report needs.
struct LintedDocument {
  LintInput input;
  config::ConfigDiscovery discovery;  // the file configuration and its folder (its warnings are in `warnings`)
  core::RuleRegistry registry;
  core::LintOptions options;  // the command line laid over the file configuration
  JudgeChoice judge_choice;
  judge::SpecSource judge_source = judge::SpecSource::Project;  // of the chosen model
  // Before the lint: discovery's, the registry build's and the local-model note, in that order.
  core::Warnings warnings;
  core::LintResult result;  // the lint's own warnings are in result.warnings
};

struct LintCallbacks {
  core::JudgeProgress progress = [](std::uint64_t, std::uint64_t) {};
  FinishFn finish = [] {};  // once, after the judge pass, when a judge was chosen
};

// The command line's markdown value: for standard input true with --markdown,
// else absent (the configuration decides); for a file true with --markdown or a
// ".md" extension, else false.
std::optional<bool> markdown_value(const LintRequest& request, const LintInput& input);

// The request as a configuration layer: --rules as enable, --disable as
// disable, and the given markdown value; everything else absent.
core::LintOptions command_line_options(const LintRequest& request, std::optional<bool> markdown);

// Reads the input, discovers the configuration from the working folder, builds
// the registry and chooses the judge; the result is still empty.
core::Result<LintedDocument, FlowError> prepare_lint(const LintRequest& request);

// Lints the prepared document (again, after its text changed) into `result`.
void run_lint(LintedDocument& document, const LintCallbacks& callbacks = {});

// prepare_lint, then run_lint.
core::Result<LintedDocument, FlowError> lint_document(const LintRequest& request,
                                                      const LintCallbacks& callbacks = {});

// The model of the judge choice, when AI review runs.
std::optional<std::string> model_of(const JudgeChoice& choice);
// Why AI review does not run, when it does not.
std::optional<AiSkipReason> skip_reason_of(const JudgeChoice& choice);

}  // namespace quorvel::flow
