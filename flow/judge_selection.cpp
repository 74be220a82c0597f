/*
 * Turns the --judge value, the no-AI switch and the configuration into a model specification, a
 * skip reason or an error. An explicit request, by flag or by an enabled judge, must yield a model
 * or fail; without one, whatever stands in the way becomes a skip reason and the lint can go on.
 * Once a model is chosen, the remaining functions classify its text: whether the user named it,
 * whether it is local, and which provider it belongs to.
 */
#include "flow/judge_selection.h"

#include <fmt/format.h>

#include "config/discovery.h"
#include "config/judge_paths.h"
#include "config/user_folders.h"

namespace quorvel::flow {

namespace {


// A missing ai section and an unset value both count as not acknowledged.
bool local_acknowledged(const core::LintOptions& options) {
  return options.ai && options.ai->local_acknowledged.value_or(false);
}

// The configured model of a bare --judge (or judge.enabled true).
core::Result<std::string> configured_model(const core::LintOptions& options) {
  // The judge's own model wins; the general AI settings are asked only when it is absent.
  if (options.judge && options.judge->model) return *options.judge->model;
  if (auto model = core::ai_model_for(options, "judge")) return *model;
  return core::fail_message(
      "the judge needs an AI model but none is configured — run `quorvel init` to choose one "
      "(hosted providers recommended), or pass an explicit --judge=<spec> (e.g. "
      "--judge=anthropic:<model>)");
}

// Keeps three states apart: true, false and unset. resolve_judge_model treats false as a refusal
// but lets unset fall through to automatic selection.
std::optional<bool> judge_enabled(const core::LintOptions& options) {
  return options.judge ? options.judge->enabled : std::nullopt;
}

}  // namespace

core::Result<std::optional<std::string>> judge_model_from_options(
    const std::optional<std::string>& judge_flag, const core::LintOptions& options) {
  if (judge_flag && !judge_flag->empty()) return std::optional<std::string>(*judge_flag);
  // Comparing an empty optional with true gives unequal, so unset and false both end here with no
  // model, which is a success and not an error.
  if (!judge_flag && judge_enabled(options) != true) return std::optional<std::string>();
  auto model = configured_model(options);
  if (!model) return core::fail(model.error());
  return std::optional<std::string>(std::move(*model));
}

core::Result<JudgeChoice> resolve_judge_model(const std::optional<std::string>& judge_flag,
                                              bool no_ai, const core::LintOptions& options) {
  using Kind = AiSkipReason::Kind;
  if (no_ai) return JudgeChoice(AiSkipReason{.kind = Kind::Disabled});
  const auto enabled = judge_enabled(options);
  // A flag is tested before the disabled setting, so --judge overrides judge.enabled false. No
  // credential or acknowledgement check happens on this path.
  if (judge_flag || enabled == true) {
    // With no flag but judge.enabled true, an empty string stands in for a bare --judge. A flag is
    // therefore always present in the call, so a successful result holds a model and the double
    // dereference below is valid.
    auto model = judge_model_from_options(judge_flag ? judge_flag : std::optional<std::string>(""),
                                          options);
    if (!model) return core::fail(model.error());
    return JudgeChoice(std::move(**model));
  }
  if (enabled == false) return JudgeChoice(AiSkipReason{.kind = Kind::Disabled});

  // Automatic selection: the setting is unset and no flag was given. The lookup order matches
  // configured_model, but finding nothing is a skip reason here instead of an error.
  std::optional<std::string> model;
  if (options.judge && options.judge->model) {
    model = options.judge->model;
  } else {
    model = core::ai_model_for(options, "judge");
  }
  if (!model) return JudgeChoice(AiSkipReason{.kind = Kind::NoCredentials});
  // Tested before credentials, so an unacknowledged local model is reported as such.
  if (is_local_model(*model) && !local_acknowledged(options)) {
    return JudgeChoice(AiSkipReason{.kind = Kind::LocalNotAcknowledged});
  }
  if (auto key = config::missing_credential(*model)) {
    return JudgeChoice(AiSkipReason{.kind = Kind::MissingCredential, .key = *key});
  }
  return JudgeChoice(std::move(*model));
}

judge::SpecSource judge_model_source(const std::optional<std::string>& judge_flag, std::string_view model) {
  // Compares the exact text. A bare --judge is empty, so it does not match a configured model and
  // the user's file decides.
  if (judge_flag && *judge_flag == model) return judge::SpecSource::User;
  const auto user_file = config::locate_quorvel_file("config.json");
  // A user file that is absent or cannot be read proves nothing about the user's choice, so both
  // cases give Project.
  if (!user_file) return judge::SpecSource::Project;
  const auto user_options = config::read_config_file(*user_file);
  if (!user_options) return judge::SpecSource::Project;
  // Applies the same lookup to the user's options alone; a model that only the merged
  // configuration supplies will not match.
  const auto chosen = configured_model(*user_options);
  return chosen && *chosen == model ? judge::SpecSource::User : judge::SpecSource::Project;
}

bool is_local_model(std::string_view spec) {
  // The colon is part of the prefix: "local:x" matches, "localx" does not.
  return spec == "local" || spec.starts_with("local:");
}

std::optional<core::Warning> local_model_note(const core::LintOptions& options, std::string_view model) {
  if (!is_local_model(model) || local_acknowledged(options)) return std::nullopt;
  return core::note(fmt::format(
      "{} is a local model — multi-GB first-use download, slower inference, and "
      "measurably lower quality than hosted backends (tier-3 F1 0.111 empty-hedge, 0.000 "
      "padded-elaboration; docs/eval-corpus.md); run `quorvel init` to switch or acknowledge "
      "(sets ai.localAcknowledged and silences this notice)",
      model));
}

ProviderKind provider_of_spec(std::string_view spec) {
  if (is_local_model(spec)) return ProviderKind::Local;
  if (spec.starts_with("openai:")) {
    // 7 is the length of "openai:", so the comparison starts at the base URL.
    return spec.substr(7).starts_with(kOpenAiBaseUrl) ? ProviderKind::OpenAi
                                                   : ProviderKind::OpenAiCompatible;
  }
  if (spec.starts_with("foundry:")) return ProviderKind::AzureFoundry;
  // The fallback for a specification that matched no prefix above, including one with no prefix.
  return ProviderKind::Anthropic;
}

}  // namespace quorvel::flow
