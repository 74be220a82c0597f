// Model access: turning a model specification into the judge the core calls.
// This build has no chat backend yet, so every specification is refused with a
// message that says so; the lint command then runs the local tiers only.
//
//   auto judge = judge_from_spec({.model = "anthropic:claude-sonnet"});
//   if (!judge) warn(judge.error().message);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/judge.h"
#include "core/result.h"

namespace quorvel::judge {

struct JudgeConfig {
  std::optional<std::string> model;  // a model specification
  std::optional<float> floor;        // carried for the client; the core applies it

  bool operator==(const JudgeConfig&) const = default;
};

// Without a model: "no AI model is configured — ...". Otherwise, until the chat
// backends exist: "model access is not available in this build ({model})".
core::Result<std::unique_ptr<core::Judge>> judge_from_spec(const JudgeConfig& config);

}  // namespace quorvel::judge
