// What every command reports back to main: an exit code, or a failure message
// that main prints as "quorvel: {}" before exiting with 2.
//
//   Outcome run_rules_listing(...) { ...; return 0; }
//   return core::fail_message(fmt::format("failed to read {}: {}", path, why));
#pragma once

#include "core/result.h"

namespace quorvel::cli {

using Outcome = core::Result<int>;

}  // namespace quorvel::cli
