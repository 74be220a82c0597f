/*
 * Reads environment variables into owned strings and creates folder chains, recursing upwards so
 * that each parent exists before its child is made.
 */
#include "config/internal/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quorvel::config::internal {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied because a later change to the environment may invalidate the pointer getenv returned.
  return std::string(value);
}

core::Result<core::Ok, std::string> create_private_dirs(const fs::path& folder) {
  if (folder.empty()) return core::Ok{};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return core::Ok{};
  fs::path parent = folder.parent_path();
  // A root is its own parent, so without this test the recursion would not end there.
  if (parent != folder) {
    if (auto made = create_private_dirs(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return core::Ok{};
  // Saved at once, because the is_directory call below may change errno.
  int error_number = errno;
  // Another process may have made it meanwhile; only a folder will do.
  if (error_number == EEXIST && fs::is_directory(folder, ec)) return core::Ok{};
  return core::fail(system_text(error_number));
}

}  // namespace quorvel::config::internal
