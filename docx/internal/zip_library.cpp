/*
 * Fills one table of libzip function pointers by looking each name up in the shared library at run
 * time, and hands out a pointer to that table. The first call to zip_library runs load and stores
 * its outcome. Later calls return the stored outcome, so a failed load is not tried again.
 */
#include "docx/internal/zip_library.h"

#include "core/shared_library.h"

namespace quorvel::docx::internal {

namespace {

// The soname of the libzip the build compiled against, read from the library
// file itself at configure time. Only the system loader's own search decides
// which file it names.
constexpr const char* kSoname = QUORVEL_ZIP_SONAME;

// The table is static because the returned pointer is used long after this call ends. The callback
// pairs exported names with fields. A field added to ZipLibrary needs a line here too, or it stays
// null and a call through it is undefined.
core::Result<const ZipLibrary*, std::string> load() {
  static ZipLibrary library;
  return core::SharedLibrary::load_table(kSoname, library, [](core::SharedLibrary& handle, ZipLibrary& table) {
    // The compiler cannot check the string against the field, so the two must name the same
    // function in each of these lines.
    handle.resolve("zip_close", table.close);
    handle.resolve("zip_discard", table.discard);
    handle.resolve("zip_error_fini", table.error_fini);
    handle.resolve("zip_error_init", table.error_init);
    handle.resolve("zip_error_strerror", table.error_strerror);
    handle.resolve("zip_fclose", table.fclose);
    handle.resolve("zip_file_add", table.file_add);
    handle.resolve("zip_file_get_error", table.file_get_error);
    handle.resolve("zip_file_set_dostime", table.file_set_dostime);
    handle.resolve("zip_file_set_external_attributes", table.file_set_external_attributes);
    handle.resolve("zip_fopen_index", table.fopen_index);
    handle.resolve("zip_fread", table.fread);
    handle.resolve("zip_get_error", table.get_error);
    handle.resolve("zip_get_num_entries", table.get_num_entries);
    handle.resolve("zip_open_from_source", table.open_from_source);
    handle.resolve("zip_set_file_compression", table.set_file_compression);
    handle.resolve("zip_source_buffer", table.source_buffer);
    handle.resolve("zip_source_buffer_create", table.source_buffer_create);
    handle.resolve("zip_source_close", table.source_close);
    handle.resolve("zip_source_error", table.source_error);
    handle.resolve("zip_source_free", table.source_free);
    handle.resolve("zip_source_keep", table.source_keep);
    handle.resolve("zip_source_open", table.source_open);
    handle.resolve("zip_source_read", table.source_read);
    handle.resolve("zip_source_stat", table.source_stat);
    handle.resolve("zip_stat_index", table.stat_index);
    handle.resolve("zip_stat_init", table.stat_init);
  });
}

}  // namespace

core::Result<const ZipLibrary*, std::string> zip_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const ZipLibrary*, std::string> loaded = load();
  // Returns a copy of the stored result; the pointer inside it is the same for each caller.
  return loaded;
}

}  // namespace quorvel::docx::internal
