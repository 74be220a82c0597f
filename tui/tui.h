// The interactive terminal opened by `quorvel` without arguments on a terminal.
// This build has no full-screen interface yet: it checks for a terminal and
// otherwise says the feature is missing.
#pragma once

#include "core/outcome.h"

namespace quorvel::tui {

core::Outcome run_tui();

}  // namespace quorvel::tui
