// The command line's name for a command's outcome (see core/outcome.h).
#pragma once

#include "core/outcome.h"

namespace quorvel::cli {

using Outcome = core::Outcome;

}  // namespace quorvel::cli
