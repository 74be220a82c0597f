// The built-in package "core", read from the files compiled into the program
// with the same reader and validation as a folder on disk. Its content is
// fixed at build time, so a failure to load it is a broken build and ends the
// process rather than being reported as a user error.
//
//   RuleRegistry registry = load_builtin_package();  // 28 rules, "core/..."
#pragma once

#include <span>

#include "core/builtin_files.h"
#include "core/registry.h"

namespace quorvel::core {

// Every registry starts as this package. Source paths read "builtin/rules/<name>.md".
RuleRegistry load_builtin_package();

// The same for a given tree laid out like the embedded one; the form above
// passes the embedded files. A tree that does not load ends the process.
RuleRegistry load_builtin_package(std::span<const EmbeddedFile> files);

}  // namespace quorvel::core
