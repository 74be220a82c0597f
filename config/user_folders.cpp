/*
 * Builds per-user paths from environment variables and moves files from the configuration folder
 * to the home folder. The user's home directory is the fallback for both folder functions, and
 * these in turn feed the file lookup, the migration and the credential pair. No path is kept
 * between calls. Failed std::filesystem calls set an error_code and end as false or nullopt
 * instead of throwing.
 */
#include "config/user_folders.h"

#include <string>
#include <system_error>

#include "config/internal/file_io.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;
using internal::env_value;

// Treats an empty variable as unset; otherwise an empty XDG_CONFIG_HOME would give the relative
// path "quorvel".
std::optional<std::string> non_empty_env(const char* name) {
  auto value = env_value(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Anything at all, a dangling link included: a move must never replace it.
bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// copy_options::none makes an existing target an error, so the copy never overwrites. True means
// the target was written, not that the source is gone.
bool moved_by_copy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::copy_file(source, target, fs::copy_options::none, ec) || ec) return false;
  fs::remove(source, ec);  // a source left behind does no harm
  return true;
}

}  // namespace

std::optional<fs::path> user_home_dir() {
  if (auto home = env_value("HOME")) {
    if (home->empty()) return std::nullopt;
    return fs::path(*home);
  }
  if (auto profile = non_empty_env("USERPROFILE")) return fs::path(*profile);
  return std::nullopt;
}

std::optional<fs::path> quorvel_home_dir() {
  if (auto home = non_empty_env("QUORVEL_HOME")) return fs::path(*home);
  if (auto home = user_home_dir()) return *home / ".quorvel";
  return std::nullopt;
}

std::optional<fs::path> quorvel_config_dir() {
  if (auto xdg = non_empty_env("XDG_CONFIG_HOME")) return fs::path(*xdg) / "quorvel";
  if (auto home = user_home_dir()) return *home / ".config" / "quorvel";
  return std::nullopt;
}

bool names_a_file(const fs::path& path) {
  std::error_code ec;
  // status follows links, so a dangling link counts as not found and locate_quorvel_file goes on
  // to the next folder.
  const fs::file_type type = fs::status(path, ec).type();
  return !ec && type != fs::file_type::not_found && type != fs::file_type::directory;
}

std::optional<fs::path> locate_quorvel_file(std::string_view name) {
  std::optional<fs::path> home = quorvel_home_dir();
  if (home && names_a_file(*home / name)) return *home / name;
  // Tried even without a home folder, since XDG_CONFIG_HOME alone is enough to give this one.
  if (auto config = quorvel_config_dir(); config && names_a_file(*config / name)) return *config / name;
  if (home) return *home / name;
  return std::nullopt;
}

std::optional<MovedFile> move_user_file(const fs::path& source_dir, const fs::path& target_dir,
                                        std::string_view name) {
  fs::path target = target_dir / name;
  if (anything_at(target)) return std::nullopt;
  fs::path source = source_dir / name;
  if (!is_file(source)) return std::nullopt;
  if (source.native() == target.native() || source == target) return std::nullopt;
  // Runs only once a source file is known to exist, so a call with nothing to move creates no
  // folder.
  if (!internal::create_private_dirs(target.parent_path())) return std::nullopt;
  std::error_code ec;
  fs::rename(source, target, ec);
  // A rename cannot cross filesystems, so its failure leads to the copy; only when both fail is
  // nothing reported as moved.
  if (ec && !moved_by_copy(source, target)) return std::nullopt;
  return MovedFile{source, target};
}

std::optional<MovedFile> migrate_user_file(std::string_view name) {
  if (name == "credentials" && env_value("QUORVEL_CREDENTIALS")) return std::nullopt;
  auto config = quorvel_config_dir();
  auto home = quorvel_home_dir();
  if (!config || !home) return std::nullopt;
  return move_user_file(*config, *home, name);
}

std::optional<CredentialDirs> credential_dirs() {
  if (env_value("QUORVEL_CREDENTIALS")) return std::nullopt;
  auto config = quorvel_config_dir();
  auto home = quorvel_home_dir();
  if (!config || !home) return std::nullopt;
  return CredentialDirs{*config, *home};
}

}  // namespace quorvel::config
