#include "judge/judge_from_spec.h"

#include <fmt/format.h>

namespace quorvel::judge {

core::Result<std::unique_ptr<core::Judge>> judge_from_spec(const JudgeConfig& config) {
  if (!config.model) {
    return core::fail_message(
        "no AI model is configured — run `quorvel init` to choose one (hosted providers "
        "recommended), or pass an explicit spec such as \"anthropic:<model>\" or "
        "\"local:<hf-repo>\"");
  }
  // TODO: parse the specification and build its chat backend (hosted providers,
  // Azure AI Foundry, local models).
  return core::fail_message(fmt::format("model access is not available in this build ({})", *config.model));
}

}  // namespace quorvel::judge
