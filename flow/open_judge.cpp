/*
 * Builds the judge from its specification, then tries to attach a disk cache. A judge failure ends
 * the attempt, while a missing cache folder adds a warning and leaves the cache null.
 */
#include "flow/open_judge.h"

#include <string>

#include <fmt/format.h>

#include "config/judge_paths.h"
#include "judge/disk_cache.h"
#include "judge/judge_from_spec.h"

namespace quorvel::flow {

core::Result<OpenedJudge> open_judge(std::string_view model, std::optional<float> floor, judge::SpecSource source) {
  auto built = judge::judge_from_spec({.model = std::string(model), .floor = floor, .source = source});
  if (!built) return core::fail(built.error());
  OpenedJudge opened{.judge = std::move(built->judge), .cache = nullptr, .warnings = {}};
  // Pushed before the cache warning, so the judge's own warning is shown first.
  if (built->warning) opened.warnings.push_back(core::warning(std::move(*built->warning)));
  auto folder = config::judge_cache_dir();
  if (folder) {
    opened.cache = std::make_unique<judge::DiskJudgeCache>(std::move(*folder));
  } else {
    opened.warnings.push_back(
        core::warning(fmt::format("judge cache unavailable ({}); running uncached", folder.error().message)));
  }
  return opened;
}

}  // namespace quorvel::flow
