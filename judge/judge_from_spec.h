// Model access as the lint flow uses it: the judge the core calls, built from
// a model specification (see model_spec.h).
//
//   auto built = judge_from_spec({.model = "anthropic:claude-sonnet-4-5"});
//   if (!built) warn(built.error().message);
//   if (built->warning) warn(*built->warning);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/judge.h"
#include "core/result.h"
#include "judge/model_spec.h"

namespace quorvel::judge {

struct JudgeConfig {
  std::optional<std::string> model;  // a model specification
  std::optional<float> floor;        // carried for the client; the core applies it
  SpecSource source = SpecSource::User;

  bool operator==(const JudgeConfig&) const = default;
};

struct BuiltJudge {
  std::unique_ptr<core::Judge> judge;
  std::optional<std::string> warning;  // see ParsedModel::warning
};

// Without a model: "no AI model is configured — ...". Otherwise the judge
// client over the specification's backend, or parse_model_spec's error.
core::Result<BuiltJudge> judge_from_spec(const JudgeConfig& config);

}  // namespace quorvel::judge
