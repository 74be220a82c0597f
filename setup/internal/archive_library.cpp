#include "setup/internal/archive_library.h"

#include <fmt/format.h>

#include "core/shared_library.h"

namespace quorvel::setup::internal {

namespace {

// The soname of the libarchive the build compiled against, read from the
// library file itself at configure time. Only the system loader's own search
// decides which file it names.
constexpr const char* kSoname = QUORVEL_ARCHIVE_SONAME;

core::Result<const ArchiveLibrary*, std::string> load() {
  auto handle = core::SharedLibrary::open(kSoname);
  if (!handle) return core::fail(std::move(handle).error());
  static ArchiveLibrary library;
  handle->resolve("archive_read_new", library.read_new);
  handle->resolve("archive_read_free", library.read_free);
  handle->resolve("archive_read_support_filter_gzip", library.read_support_filter_gzip);
  handle->resolve("archive_read_support_format_tar", library.read_support_format_tar);
  handle->resolve("archive_read_support_format_zip", library.read_support_format_zip);
  handle->resolve("archive_read_open_memory", library.read_open_memory);
  handle->resolve("archive_read_next_header", library.read_next_header);
  handle->resolve("archive_read_data", library.read_data);
  handle->resolve("archive_error_string", library.error_string);
  handle->resolve("archive_entry_filetype", library.entry_filetype);
  handle->resolve("archive_entry_hardlink", library.entry_hardlink);
  handle->resolve("archive_entry_pathname_utf8", library.entry_pathname_utf8);
  handle->resolve("archive_entry_size_is_set", library.entry_size_is_set);
  handle->resolve("archive_entry_size", library.entry_size);
  if (auto complete = handle->complete(); !complete) return core::fail(std::move(complete).error());
  return &library;
}

}  // namespace

core::Result<const ArchiveLibrary*, std::string> archive_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const ArchiveLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::setup::internal
