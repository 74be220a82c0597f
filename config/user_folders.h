// Where the program keeps its per-user files. The home folder (QUORVEL_HOME, or
// ~/.quorvel) is the current place; the configuration folder
// ($XDG_CONFIG_HOME/quorvel, or ~/.config/quorvel) is the older one, still read
// and moved from. Lookups never create folders and never fail: a missing
// variable or file simply gives nothing.
//
//   if (auto path = locate_quorvel_file("config.json")) read(*path);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::config {

// HOME when it is set (an empty HOME gives none and does not fall back), else
// USERPROFILE when it is set and not empty.
std::optional<std::filesystem::path> user_home_dir();

// QUORVEL_HOME itself when it is set and not empty, else the user's home
// directory joined with ".quorvel".
std::optional<std::filesystem::path> quorvel_home_dir();

// XDG_CONFIG_HOME joined with "quorvel" when it is set and not empty, else the
// user's home directory joined with ".config" and "quorvel".
std::optional<std::filesystem::path> quorvel_config_dir();

// The home-folder file when it exists, else the configuration-folder file when
// it exists, else the home-folder path as the place to create it.
std::optional<std::filesystem::path> locate_quorvel_file(std::string_view name);

// Whether something that is not a folder is at `path`, after links. A device
// or a pipe in place of a user or project file counts, so that reading it
// fails and says why instead of the file being passed over.
bool names_a_file(const std::filesystem::path& path);

struct MovedFile {
  std::filesystem::path from;
  std::filesystem::path to;
  bool operator==(const MovedFile&) const = default;
};

// Moves source_dir/name to target_dir/name when the source is a regular file,
// nothing exists at the target and the two paths differ. Creates the target
// folder (mode 0700) as needed; falls back to copy and delete when a rename is
// not possible. Nothing when it did not move the file.
std::optional<MovedFile> move_user_file(const std::filesystem::path& source_dir,
                                        const std::filesystem::path& target_dir, std::string_view name);

// Moves `name` from the configuration folder into the home folder. For
// "credentials" nothing moves while QUORVEL_CREDENTIALS is set, even empty.
std::optional<MovedFile> migrate_user_file(std::string_view name);

struct CredentialDirs {
  std::filesystem::path config_dir;  // the older location, moved from
  std::filesystem::path home_dir;    // moved to
  bool operator==(const CredentialDirs&) const = default;
};

// Both folders, or nothing when QUORVEL_CREDENTIALS is set (even empty) or
// either folder is unknown.
std::optional<CredentialDirs> credential_dirs();

}  // namespace quorvel::config
