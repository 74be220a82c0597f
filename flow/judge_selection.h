// Whether AI review runs for one lint and with which model specification, or
// why not; and the provider family of a specification for the setup.
//
//   auto choice = resolve_judge_model(request.judge, request.no_ai, file_options);
//   if (auto* model = std::get_if<std::string>(&*choice)) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "flow/ai_skip_reason.h"
#include "core/lint_options.h"
#include "core/result.h"
#include "core/warning.h"
#include "judge/model_spec.h"

namespace quorvel::flow {

enum class ProviderKind : std::uint8_t { Anthropic, OpenAi, AzureFoundry, OpenAiCompatible, Local };

// The OpenAI public API; an "openai:" specification below it is OpenAI itself.
inline constexpr std::string_view kOpenAiBaseUrl = judge::kOpenAiPublicBase;

// A model specification, or the reason AI review is skipped.
using JudgeChoice = std::variant<std::string, AiSkipReason>;

// `judge_flag` is absent without --judge and empty for a bare --judge.
core::Result<std::optional<std::string>> judge_model_from_options(
    const std::optional<std::string>& judge_flag, const core::LintOptions& options);

core::Result<JudgeChoice> resolve_judge_model(const std::optional<std::string>& judge_flag,
                                              bool no_ai, const core::LintOptions& options);

bool is_local_model(std::string_view spec);

// Where the judge's model came from: User when the --judge value names it or
// the user-level configuration alone would choose it, Project otherwise (a
// project's configuration travels with a cloned repository).
judge::SpecSource judge_model_source(const std::optional<std::string>& judge_flag, std::string_view model);

// The note a local model draws until ai.localAcknowledged is set.
std::optional<core::Warning> local_model_note(const core::LintOptions& options, std::string_view model);

ProviderKind provider_of_spec(std::string_view spec);

}  // namespace quorvel::flow
