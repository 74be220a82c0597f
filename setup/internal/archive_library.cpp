#include "setup/internal/archive_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace quorvel::setup::internal {

namespace {

// The soname of the libarchive the build compiled against, read from the
// library file itself at configure time. Only the system loader's own search
// decides which file it names.
constexpr const char* kSoname = QUORVEL_ARCHIVE_SONAME;

std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

template <class Function>
bool resolve(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

core::Result<const ArchiveLibrary*, std::string> load() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return core::fail(fmt::format("failed to load {}: {}", kSoname, loader_error()));
  static ArchiveLibrary library;
  const bool complete =
      resolve(handle, "archive_read_new", library.read_new) &&
      resolve(handle, "archive_read_free", library.read_free) &&
      resolve(handle, "archive_read_support_filter_gzip", library.read_support_filter_gzip) &&
      resolve(handle, "archive_read_support_format_tar", library.read_support_format_tar) &&
      resolve(handle, "archive_read_support_format_zip", library.read_support_format_zip) &&
      resolve(handle, "archive_read_open_memory", library.read_open_memory) &&
      resolve(handle, "archive_read_next_header", library.read_next_header) &&
      resolve(handle, "archive_read_data", library.read_data) &&
      resolve(handle, "archive_error_string", library.error_string) &&
      resolve(handle, "archive_entry_filetype", library.entry_filetype) &&
      resolve(handle, "archive_entry_hardlink", library.entry_hardlink) &&
      resolve(handle, "archive_entry_pathname_utf8", library.entry_pathname_utf8) &&
      resolve(handle, "archive_entry_size_is_set", library.entry_size_is_set) &&
      resolve(handle, "archive_entry_size", library.entry_size);
  if (!complete) {
    std::string why = loader_error();
    dlclose(handle);
    return core::fail(fmt::format("failed to load {}: {}", kSoname, why));
  }
  return &library;
}

}  // namespace

core::Result<const ArchiveLibrary*, std::string> archive_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const ArchiveLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::setup::internal
