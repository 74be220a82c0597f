/*
 * Turns the embedded files into a rule registry through the package tree loader.
 */
#include "core/builtin_package.h"

#include "core/builtin_files.h"
#include "core/fatal.h"
#include "core/package.h"

namespace quorvel::core {

RuleRegistry load_builtin_package() { return load_builtin_package(builtin_files()); }

RuleRegistry load_builtin_package(std::span<const EmbeddedFile> files) {
  auto package = load_package_tree("builtin/", files);
  // The dereference below relies on fatal not returning, as package holds no registry here.
  if (!package) fatal("built-in rule package is invalid: " + display_load_error(package.error()));
  return std::move(*package);
}

}  // namespace quorvel::core
