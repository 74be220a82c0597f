// File and environment access shared by the configuration and credentials code:
// whole-file UTF-8 reads that tell "not found" from other failures, folders
// created for the user alone, and files replaced atomically with owner-only
// access. Failures carry the system's error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvel::config::internal {

struct ReadError {
  bool not_found = false;  // nothing exists at the path
  std::string text;        // the system's error text, or the UTF-8 complaint
};

// The whole file, which must be valid UTF-8.
core::Result<std::string, ReadError> read_utf8_file(const std::filesystem::path& path);

// The variable's value when it is set, empty values included.
std::optional<std::string> env_value(const char* name);

// Creates `folder` and every missing ancestor with mode 0700; existing folders
// are left as they are. The error is the system's text.
core::Result<core::Ok, std::string> create_private_dirs(const std::filesystem::path& folder);

// Writes `text` to a new file of mode 0600 beside `path` and renames it over
// `path`, so a reader sees either the old file or the whole new one.
core::Result<core::Ok, std::string> replace_file_privately(const std::filesystem::path& path,
                                                           std::string_view text);

}  // namespace quorvel::config::internal
