// Building the judge and its answer cache for one lint, once a model has been
// chosen. A judge that cannot be built is a failure the caller turns into a
// warning; a cache that cannot be located only costs the cache.
//
//   auto opened = open_judge(model, floor, judge_model_source(judge_flag, model));
//   if (!opened) show(opened.error().message);
//   else lint_text_with_judge(..., *opened->judge, opened->cache.get(), ...);
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/judge.h"
#include "core/result.h"
#include "core/warning.h"
#include "judge/model_spec.h"

namespace quorvel::flow {

struct OpenedJudge {
  std::unique_ptr<core::Judge> judge;
  std::unique_ptr<core::JudgeCache> cache;  // null when no cache folder could be located
  // "judge cache unavailable ({}); running uncached", and a key withheld from
  // the host a project's configuration named
  core::Warnings warnings;
};

// Fails with the model-access message. Without a cache folder the judge runs
// uncached and says so in `warnings`.
core::Result<OpenedJudge> open_judge(std::string_view model, std::optional<float> floor, judge::SpecSource source);

}  // namespace quorvel::flow
