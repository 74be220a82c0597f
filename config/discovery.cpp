/*
 * Finds, reads and layers the configuration files that apply to a folder. discover_config reads
 * the user-level file first, then lets find_project_file climb from the start folder, and merges
 * the two. Both layers go through read_config_file, so their errors have the same form. Warnings
 * gathered during the climb travel with a success or a later failure. resolve_rule_dirs can then
 * turn the resulting options and folder into rule folders.
 */
#include "config/discovery.h"

#include <system_error>

#include <fmt/format.h>

#include "config/internal/file_io.h"
#include "core/file_io.h"
#include "config/merge.h"
#include "config/user_folders.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

// The folder above `folder` by removing its last component, or nothing at a
// root. A trailing separator is not a component of its own.
std::optional<fs::path> parent_folder(fs::path folder) {
  while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  // From "/a/b/" the loop leaves "/a/b", whose parent is "/a"; "/" has no relative part and ends
  // the climb. A relative "a" gives an empty folder, which is searched once as the working folder
  // before the climb ends.
  if (!folder.has_relative_path()) return std::nullopt;
  return folder.parent_path();
}

struct ProjectFile {
  fs::path file;
  fs::path folder;
};

std::optional<ProjectFile> find_project_file(const fs::path& start, core::Warnings& warnings) {
  std::optional<fs::path> folder = start;
  while (folder) {
    fs::path current = *folder / ".quorvel" / "config.json";
    fs::path older = *folder / "quorvel.config.json";
    if (names_a_file(current)) {
      if (names_a_file(older)) {
        warnings.push_back(core::warning(
            fmt::format("both {} and {} exist; using {}", current.string(), older.string(), current.string())));
      }
      return ProjectFile{current, *folder};
    }
    // The nearest folder wins whichever name its file has, so an older-named file here hides a
    // .quorvel/config.json further up.
    if (names_a_file(older)) return ProjectFile{older, *folder};
    folder = parent_folder(*folder);
  }
  return std::nullopt;
}

}  // namespace

core::Result<core::LintOptions> read_config_file(const fs::path& path) {
  auto text = core::read_file(path, {.require_utf8 = true});
  if (!text) {
    return core::fail_message(fmt::format("failed to read {}: {}", path.string(), core::to_string(text.error())));
  }
  auto options = core::parse_lint_options(*text);
  if (!options) {
    const core::Error& reader = options.error();
    return core::fail(core::Error{fmt::format("{}: invalid config: {}", path.string(), reader.message),
                                  std::nullopt, reader.line, reader.column});
  }
  return options;
}

core::Result<ConfigDiscovery, DiscoveryFailure> discover_config(const fs::path& start) {
  std::optional<core::LintOptions> user;
  std::optional<fs::path> user_file = locate_quorvel_file("config.json");
  if (user_file && names_a_file(*user_file)) {
    auto read = read_config_file(*user_file);
    // The warnings are empty because they come only from the project search, which has not run
    // yet.
    if (!read) return core::fail(DiscoveryFailure{read.error(), {}});
    user = std::move(*read);
  }
  core::Warnings warnings;
  std::optional<ProjectFile> project = find_project_file(start, warnings);
  if (!project) {
    if (!user) return ConfigDiscovery{};
    // Dereferencing user_file is valid here, since `user` is set only after that file was found.
    return ConfigDiscovery{std::move(*user), user_file->parent_path(), {}};
  }
  auto read = read_config_file(project->file);
  if (!read) return core::fail(DiscoveryFailure{read.error(), std::move(warnings)});
  core::LintOptions options = user ? merge_options(std::move(*user), std::move(*read)) : std::move(*read);
  return ConfigDiscovery{std::move(options), project->folder, std::move(warnings)};
}

std::vector<fs::path> resolve_rule_dirs(const core::LintOptions& options, const std::optional<fs::path>& config_dir,
                                        const std::vector<std::string>& extra_dirs) {
  std::vector<fs::path> folders;
  if (options.rule_dirs) {
    for (const std::string& entry : *options.rule_dirs) {
      fs::path folder(entry);
      // With the configuration folder "/p", "rules" becomes "/p/rules" and "/r" stays as it is;
      // without one, "rules" stays relative to the working folder.
      folders.push_back(config_dir && folder.is_relative() ? *config_dir / folder : folder);
    }
  }
  for (const std::string& extra : extra_dirs) folders.emplace_back(extra);
  return folders;
}

}  // namespace quorvel::config
