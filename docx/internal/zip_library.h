// libzip, opened with dlopen the first time a Word document is read or
// written. libzip maps libcrypto and libbz2 of its own, and a lint of plain
// text or Markdown never opens a package, so the binary does not link it and
// pays nothing for it until then. The header still gives the types and
// constants; every call goes through the table, which holds each function as
// the library exports it.
//
//   auto zip = zip_library();
//   if (!zip) return fail(DocxError{DocxErrorKind::Io, zip.error()});
//   zip_int64_t count = (*zip)->get_num_entries(archive, 0);
#pragma once

#include <zip.h>

#include <string>

#include "core/result.h"

namespace quorvel::docx::internal {

// Named after the exported function without its "zip_" prefix.
struct ZipLibrary {
  decltype(&zip_close) close = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_error_init) error_init = nullptr;
  decltype(&zip_error_strerror) error_strerror = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_file_add) file_add = nullptr;
  decltype(&zip_file_get_error) file_get_error = nullptr;
  decltype(&zip_file_set_dostime) file_set_dostime = nullptr;
  decltype(&zip_file_set_external_attributes) file_set_external_attributes = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_get_error) get_error = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_open_from_source) open_from_source = nullptr;
  decltype(&zip_set_file_compression) set_file_compression = nullptr;
  decltype(&zip_source_buffer) source_buffer = nullptr;
  decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&zip_source_close) source_close = nullptr;
  decltype(&zip_source_error) source_error = nullptr;
  decltype(&zip_source_free) source_free = nullptr;
  decltype(&zip_source_keep) source_keep = nullptr;
  decltype(&zip_source_open) source_open = nullptr;
  decltype(&zip_source_read) source_read = nullptr;
  decltype(&zip_source_stat) source_stat = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
};

// The library, loaded once per process on the first call from any thread; it
// stays loaded until the process ends. A failure is kept too and is the text
// to show, such as "failed to load libzip.so.4: <why>".
core::Result<const ZipLibrary*, std::string> zip_library();

}  // namespace quorvel::docx::internal
