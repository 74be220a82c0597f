// Finding the configuration that applies to a folder: the user-level
// config.json, then the nearest project file (.quorvel/config.json, or the
// older quorvel.config.json) in the folder or any folder above it, merged with
// the project on top. Warnings come back as values, also with a failure, for
// the caller to show; nothing here writes to the terminal.
//
//   auto found = discover_config(cwd);
//   if (!found) { show(found.error().warnings); return fail(found.error().error); }
//   show(found->warnings);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/lint_options.h"
#include "core/result.h"
#include "core/warning.h"

namespace quorvel::config {

struct ConfigDiscovery {
  core::LintOptions options;
  // The project folder (the one holding .quorvel, not .quorvel itself), else the
  // folder of the user-level file; absent exactly when no file was found.
  std::optional<std::filesystem::path> config_dir;
  core::Warnings warnings;  // both project files exist (the older is ignored)

  bool operator==(const ConfigDiscovery&) const = default;
};

// A discovery that failed, with the warnings raised before it did.
struct DiscoveryFailure {
  core::Error error;
  core::Warnings warnings;

  bool operator==(const DiscoveryFailure&) const = default;
};

// One configuration file. Failures: "failed to read {path}: {reason}" (a file
// that is not UTF-8 included) and "{path}: invalid config: {reader's text}",
// whose line and column are also in the error's fields.
core::Result<core::LintOptions> read_config_file(const std::filesystem::path& path);

// Reads the user layer and walks up from `start` (lexically: links and ".." are
// not resolved) to the first folder with a project file, stopping at the root.
// The both-files warning, if any, is kept also when reading then fails. A
// broken file fails discovery even when the other layer is fine.
core::Result<ConfigDiscovery, DiscoveryFailure> discover_config(const std::filesystem::path& start);

// The rule-package folders of a run: each ruleDirs entry in order, a relative
// one joined to the configuration folder when there is one, then each extra
// folder exactly as given (relative to the working folder).
std::vector<std::filesystem::path> resolve_rule_dirs(const core::LintOptions& options,
                                                     const std::optional<std::filesystem::path>& config_dir,
                                                     const std::vector<std::string>& extra_dirs);

}  // namespace quorvel::config
