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
  static ArchiveLibrary library;
  return core::SharedLibrary::load_table(kSoname, library, [](core::SharedLibrary& handle, ArchiveLibrary& table) {
    handle.resolve("archive_read_new", table.read_new);
    handle.resolve("archive_read_free", table.read_free);
    handle.resolve("archive_read_support_filter_gzip", table.read_support_filter_gzip);
    handle.resolve("archive_read_support_format_tar", table.read_support_format_tar);
    handle.resolve("archive_read_support_format_zip", table.read_support_format_zip);
    handle.resolve("archive_read_open_memory", table.read_open_memory);
    handle.resolve("archive_read_next_header", table.read_next_header);
    handle.resolve("archive_read_data", table.read_data);
    handle.resolve("archive_error_string", table.error_string);
    handle.resolve("archive_entry_filetype", table.entry_filetype);
    handle.resolve("archive_entry_hardlink", table.entry_hardlink);
    handle.resolve("archive_entry_pathname_utf8", table.entry_pathname_utf8);
    handle.resolve("archive_entry_size_is_set", table.entry_size_is_set);
    handle.resolve("archive_entry_size", table.entry_size);
  });
}

}  // namespace

core::Result<const ArchiveLibrary*, std::string> archive_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const ArchiveLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::setup::internal
