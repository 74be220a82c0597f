// What a command reports back to the process entry: an exit code, or a failure
// message that the entry prints as "quorvel: {}" before exiting with 2. It
// lives here so that every folder that runs a command (the terminal interface,
// setup, learn, the command line) returns the same type without depending on
// the command line.
//
//   core::Outcome run_learn(...) { ...; return 0; }
//   return core::fail_message(fmt::format("failed to read {}: {}", path, why));
#pragma once

#include "core/result.h"

namespace quorvel::core {

using Outcome = Result<int>;

}  // namespace quorvel::core
