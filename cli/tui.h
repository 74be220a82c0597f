// The interactive terminal opened by `quorvel` without arguments on a terminal.
// This build has no full-screen interface yet: it checks for a terminal and
// otherwise says the feature is missing.
#pragma once

#include "cli/outcome.h"

namespace quorvel::cli {

Outcome run_tui();

}  // namespace quorvel::cli
