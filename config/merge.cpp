/*
 * Lays one set of lint options over another, with the upper one winning wherever it holds a value.
 * Plain fields are replaced whole, maps are joined key by key, and the judge and ai groups apply
 * the same rules to their own members. overlay_cli_options first narrows its input to five fields
 * and then uses the same merge.
 */
#include "config/merge.h"

#include <utility>

namespace quorvel::config {
namespace {

template <class T>
void take_if_present(std::optional<T>& lower, std::optional<T>&& upper) {
  // Only presence is tested, so a present but empty upper value still replaces the lower one.
  if (upper) lower = std::move(upper);
}

template <class Map>
void merge_map(std::optional<Map>& lower, std::optional<Map>&& upper) {
  if (!upper) return;
  if (!lower) {
    lower = std::move(upper);
    return;
  }
  // Lower {a: 1, b: 2} under upper {b: 3, c: 4} gives {a: 1, b: 3, c: 4}; an upper map can change
  // or add keys but not remove them.
  for (auto& [key, value] : *upper) lower->insert_or_assign(key, std::move(value));
}

void merge_judge(std::optional<core::JudgeOptions>& lower, std::optional<core::JudgeOptions>&& upper) {
  if (!upper) return;
  // With no lower group there is nothing to combine, and the member merges below need one to write
  // into.
  if (!lower) {
    lower = std::move(upper);
    return;
  }
  take_if_present(lower->enabled, std::move(upper->enabled));
  take_if_present(lower->model, std::move(upper->model));
  take_if_present(lower->floor, std::move(upper->floor));
}

void merge_ai(std::optional<core::AiOptions>& lower, std::optional<core::AiOptions>&& upper) {
  if (!upper) return;
  if (!lower) {
    lower = std::move(upper);
    return;
  }
  take_if_present(lower->model, std::move(upper->model));
  merge_map(lower->features, std::move(upper->features));
  take_if_present(lower->local_acknowledged, std::move(upper->local_acknowledged));
}

}  // namespace

core::LintOptions merge_options(core::LintOptions lower, core::LintOptions upper) {
  take_if_present(lower.enable, std::move(upper.enable));
  take_if_present(lower.disable, std::move(upper.disable));
  merge_map(lower.severity, std::move(upper.severity));
  merge_map(lower.thresholds, std::move(upper.thresholds));
  take_if_present(lower.markdown, std::move(upper.markdown));
  take_if_present(lower.rule_dirs, std::move(upper.rule_dirs));
  merge_judge(lower.judge, std::move(upper.judge));
  merge_ai(lower.ai, std::move(upper.ai));
  return lower;
}

core::LintOptions overlay_cli_options(core::LintOptions file, const core::LintOptions& cli) {
  // rule_dirs, judge and ai are left unset here, so the file's values for them stand even when
  // `cli` holds its own.
  core::LintOptions cli_part{.enable = cli.enable,
                             .disable = cli.disable,
                             .severity = cli.severity,
                             .thresholds = cli.thresholds,
                             .markdown = cli.markdown};
  return merge_options(std::move(file), std::move(cli_part));
}

}  // namespace quorvel::config
