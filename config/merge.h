// Laying one configuration layer over another. Scalars and lists are replaced
// whole by a layer that names them (an empty list included); the severity,
// thresholds and ai.features maps are merged per key; the judge and ai sections
// are merged field by field.
//
//   LintOptions file = merge_options(std::move(user), std::move(project));
//   LintOptions run = overlay_cli_options(std::move(file), cli);
#pragma once

#include "core/lint_options.h"

namespace quorvel::config {

// `upper` over `lower`, field by field.
core::LintOptions merge_options(core::LintOptions lower, core::LintOptions upper);

// The command line over the file configuration: its enable, disable and
// markdown replace the file's when present, its severity and thresholds are
// merged per key on top; rule_dirs, judge and ai always stay the file's.
core::LintOptions overlay_cli_options(core::LintOptions file, const core::LintOptions& cli);

}  // namespace quorvel::config
