/*
 * Carries one lint request through preparation to a result. Preparation reads the input, discovers
 * configuration, builds the rule registry and chooses the judge, gathering warnings in that order
 * and returning those collected so far if a later step fails. The prepared document owns what the
 * lint needs, so run_lint can be repeated on it without redoing those steps.
 */
#include "flow/lint_flow.h"

#include <system_error>
#include <utility>
#include <variant>

#include "config/merge.h"
#include "flow/rule_registry.h"

namespace quorvel::flow {
namespace {

// The default empty warnings serve failures that come before discovery has produced any.
FlowError flow_error(core::Error error, core::Warnings warnings = {}) {
  return FlowError{.error = std::move(error), .warnings = std::move(warnings)};
}

// Moves the elements and keeps their order; the source is left with moved-from entries and should
// not be read afterwards.
void append(core::Warnings& into, core::Warnings&& from) {
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

std::optional<bool> markdown_value(const LintRequest& request, const LintInput& input) {
  // Absent differs from false here: it leaves the command-line layer without a markdown value,
  // while a file always gets a definite one.
  if (input.is_stdin) return request.markdown ? std::optional<bool>(true) : std::nullopt;
  return request.markdown || input.is_markdown;
}

core::LintOptions command_line_options(const LintRequest& request, std::optional<bool> markdown) {
  core::LintOptions options;
  options.enable = request.enable;
  options.disable = request.disable;
  options.markdown = markdown;
  return options;
}

std::optional<std::string> model_of(const JudgeChoice& choice) {
  if (const auto* model = std::get_if<std::string>(&choice)) return *model;
  return std::nullopt;
}

std::optional<AiSkipReason> skip_reason_of(const JudgeChoice& choice) {
  if (const auto* reason = std::get_if<AiSkipReason>(&choice)) return *reason;
  return std::nullopt;
}

core::Result<LintedDocument, FlowError> prepare_lint(const LintRequest& request) {
  // Reading comes first, so an unreadable document is reported before any configuration problem.
  auto input = read_lint_input(request.file);
  if (!input) return core::fail(flow_error(input.error()));
  std::filesystem::path folder = request.working_folder;
  if (folder.empty()) {
    std::error_code error;
    // The error_code overload reports a failure as a value instead of throwing.
    folder = std::filesystem::current_path(error);
    if (error) return core::fail(flow_error(core::Error{error.message()}));
  }
  auto discovery = config::discover_config(folder);
  if (!discovery) return core::fail(flow_error(discovery.error().error, discovery.error().warnings));
  core::Warnings warnings = std::move(discovery->warnings);
  // The discovery object travels on inside the document, so its list is emptied explicitly; the
  // warnings then live in one place and are not shown twice.
  discovery->warnings.clear();
  auto built = build_rule_registry(discovery->options, discovery->config_dir, request.rule_dirs);
  if (!built) return core::fail(flow_error(built.error(), std::move(warnings)));
  append(warnings, std::move(built->warnings));
  // The judge is chosen from the file configuration, before the command line is laid over it; the
  // flags that matter to the choice are passed separately.
  auto choice = resolve_judge_model(request.judge, request.no_ai, discovery->options);
  if (!choice) return core::fail(flow_error(choice.error(), std::move(warnings)));
  // Stays Project when AI review is skipped, since there is no model to trace.
  judge::SpecSource source = judge::SpecSource::Project;
  if (const auto model = model_of(*choice)) {
    if (auto note = local_model_note(discovery->options, *model)) warnings.push_back(std::move(*note));
    source = judge_model_source(request.judge, *model);
  }
  // Must be worked out before the input is moved into the document below. The overlay likewise
  // needs the discovered options before discovery is moved.
  const std::optional<bool> markdown = markdown_value(request, *input);
  core::LintOptions options =
      config::overlay_cli_options(discovery->options, command_line_options(request, markdown));
  return LintedDocument{.input = std::move(*input),
                        .discovery = std::move(*discovery),
                        .registry = std::move(built->registry),
                        .options = std::move(options),
                        .judge_choice = std::move(*choice),
                        .judge_source = source,
                        .warnings = std::move(warnings),
                        .result = {}};
}

// Replaces the previous result whole but leaves the preparation warnings alone. Only the text is
// expected to change between runs: options, registry and judge choice are reused as prepared.
void run_lint(LintedDocument& document, const LintCallbacks& callbacks) {
  document.result = lint_input(document.input.text, document.options, document.registry,
                               model_of(document.judge_choice), callbacks.progress, callbacks.finish,
                               document.judge_source);
}

core::Result<LintedDocument, FlowError> lint_document(const LintRequest& request, const LintCallbacks& callbacks) {
  auto document = prepare_lint(request);
  // Passes on the failure together with the warnings gathered before it.
  if (!document) return document;
  run_lint(*document, callbacks);
  return document;
}

}  // namespace quorvel::flow
