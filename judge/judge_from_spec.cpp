/*
 * Builds a judge from a configuration: it requires a model, has parse_model_spec turn it into an
 * identifier and a backend, and moves both into a JudgeClient. A warning from parsing travels
 * beside the judge and does not stop it.
 */
#include "judge/judge_from_spec.h"

#include "judge/judge_client.h"

namespace quorvel::judge {

core::Result<BuiltJudge> judge_from_spec(const JudgeConfig& config) {
  if (!config.model) {
    return core::fail_message(
        "no AI model is configured — run `quorvel init` to choose one (hosted providers "
        "recommended), or pass an explicit spec such as \"anthropic:<model>\" or "
        "\"local:<hf-repo>\"");
  }
  auto parsed = parse_model_spec(*config.model, config.source);
  if (!parsed) return core::fail(std::move(parsed).error());
  return BuiltJudge{.judge = std::make_unique<JudgeClient>(std::move(parsed->model_id), std::move(parsed->backend)),
                    .warning = std::move(parsed->warning)};
}

}  // namespace quorvel::judge
