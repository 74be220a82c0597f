// The rule registry of one run: the built-in package, then the configured rule
// folders, then the command line's.
//
//   auto built = build_rule_registry(found->options, found->config_dir, request.rule_dirs);
//   if (!built) return fail(built.error());
//   lint_text(text, options, built->registry);
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/warning.h"

namespace quorvel::flow {

struct RegistryBuild {
  core::RuleRegistry registry;
  core::Warnings warnings;  // what the user should hear about the build; none yet
};

// The built-in package, then every ruleDirs folder of the file configuration (a
// relative one under `config_dir` when given), then every extra folder as
// typed. The first package that does not load or add ends the build with the
// rule-loading error's text.
core::Result<RegistryBuild> build_rule_registry(const core::LintOptions& file_options,
                                                const std::optional<std::filesystem::path>& config_dir,
                                                const std::vector<std::filesystem::path>& extra_dirs);

}  // namespace quorvel::flow
