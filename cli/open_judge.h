// Building the judge and its answer cache for one lint, once a model has been
// chosen. A judge that cannot be built is a failure the caller turns into a
// warning; a cache that cannot be located only costs the cache.
//
//   auto opened = open_judge(model, options.judge ? options.judge->floor : std::nullopt);
//   if (!opened) warn(opened.error().message);
//   else lint_text_with_judge(..., *opened->judge, opened->cache.get(), ...);
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/judge.h"
#include "core/result.h"

namespace quorvel::cli {

struct OpenedJudge {
  std::unique_ptr<core::Judge> judge;
  std::unique_ptr<core::JudgeCache> cache;  // null when no cache folder could be located
};

// Fails with the model-access message. Writes "quorvel: warning: judge cache
// unavailable ({}); running uncached" to standard error when there is no cache
// folder.
core::Result<OpenedJudge> open_judge(std::string_view model, std::optional<float> floor);

}  // namespace quorvel::cli
