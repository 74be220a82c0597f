#include "docx/internal/zip_library.h"

#include "core/shared_library.h"

namespace quorvel::docx::internal {

namespace {

// The soname of the libzip the build compiled against, read from the library
// file itself at configure time. Only the system loader's own search decides
// which file it names.
constexpr const char* kSoname = QUORVEL_ZIP_SONAME;

core::Result<const ZipLibrary*, std::string> load() {
  auto handle = core::SharedLibrary::open(kSoname);
  if (!handle) return core::fail(std::move(handle).error());
  static ZipLibrary library;
  handle->resolve("zip_close", library.close);
  handle->resolve("zip_discard", library.discard);
  handle->resolve("zip_error_fini", library.error_fini);
  handle->resolve("zip_error_init", library.error_init);
  handle->resolve("zip_error_strerror", library.error_strerror);
  handle->resolve("zip_fclose", library.fclose);
  handle->resolve("zip_file_add", library.file_add);
  handle->resolve("zip_file_get_error", library.file_get_error);
  handle->resolve("zip_file_set_dostime", library.file_set_dostime);
  handle->resolve("zip_file_set_external_attributes", library.file_set_external_attributes);
  handle->resolve("zip_fopen_index", library.fopen_index);
  handle->resolve("zip_fread", library.fread);
  handle->resolve("zip_get_error", library.get_error);
  handle->resolve("zip_get_num_entries", library.get_num_entries);
  handle->resolve("zip_open_from_source", library.open_from_source);
  handle->resolve("zip_set_file_compression", library.set_file_compression);
  handle->resolve("zip_source_buffer", library.source_buffer);
  handle->resolve("zip_source_buffer_create", library.source_buffer_create);
  handle->resolve("zip_source_close", library.source_close);
  handle->resolve("zip_source_error", library.source_error);
  handle->resolve("zip_source_free", library.source_free);
  handle->resolve("zip_source_keep", library.source_keep);
  handle->resolve("zip_source_open", library.source_open);
  handle->resolve("zip_source_read", library.source_read);
  handle->resolve("zip_source_stat", library.source_stat);
  handle->resolve("zip_stat_index", library.stat_index);
  handle->resolve("zip_stat_init", library.stat_init);
  if (auto complete = handle->complete(); !complete) return core::fail(std::move(complete).error());
  return &library;
}

}  // namespace

core::Result<const ZipLibrary*, std::string> zip_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const ZipLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::docx::internal
