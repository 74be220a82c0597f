/*
 * Returns the version as a string literal, which callers must not free.
 */
#include "cli/version.h"

namespace quorvel::cli {

const char* version() { return "0.8.0"; }

}  // namespace quorvel::cli
