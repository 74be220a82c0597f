/*
 * Starts from the built-in package and adds the resolved rule folders to the same registry, in the
 * order resolve_rule_dirs returns them. Loading and adding alternate folder by folder, so once one
 * fails the later ones are not read and the partly filled registry is dropped.
 */
#include "flow/rule_registry.h"

#include <string>
#include <utility>

#include "config/discovery.h"
#include "core/builtin_package.h"
#include "core/package.h"

namespace quorvel::flow {

core::Result<RegistryBuild> build_rule_registry(const core::LintOptions& file_options,
                                                const std::optional<std::filesystem::path>& config_dir,
                                                const std::vector<std::filesystem::path>& extra_dirs) {
  RegistryBuild built{.registry = core::load_builtin_package(), .warnings = {}};
  std::vector<std::string> extras;
  extras.reserve(extra_dirs.size());
  for (const auto& folder : extra_dirs) extras.push_back(folder.string());
  for (const auto& folder : config::resolve_rule_dirs(file_options, config_dir, extras)) {
    auto package = core::load_package_dir(folder);
    if (!package) return core::fail_message(core::display_load_error(package.error()));
    // The package is moved from here, so nothing may read it after this call.
    if (auto added = core::add_package(built.registry, std::move(*package)); !added) {
      return core::fail_message(core::display_load_error(added.error()));
    }
  }
  return built;
}

}  // namespace quorvel::flow
