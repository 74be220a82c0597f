// Environment and folder access shared by the configuration and credentials
// code: variables read as values and folders created for the user alone.
// Failures carry the system's error text. Files are read and replaced through
// core/file_io.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvel::config::internal {

// The variable's value when it is set, empty values included.
std::optional<std::string> env_value(const char* name);

// Creates `folder` and every missing ancestor with mode 0700; existing folders
// are left as they are. The error is the system's text.
core::Result<core::Ok, std::string> create_private_dirs(const std::filesystem::path& folder);

}  // namespace quorvel::config::internal
