// libarchive, opened with dlopen the first time a release archive is read:
// only a self-update reads one, so no other command maps the library. The
// headers still give the types and constants; every call goes through the
// table, which holds each function as the library exports it.
//
//   auto library = archive_library();
//   if (!library) return fail(library.error());
//   archive* reader = (*library)->read_new();
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "core/result.h"

namespace quorvel::setup::internal {

// Named after the exported function without its "archive_" prefix.
struct ArchiveLibrary {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&archive_read_support_format_zip) read_support_format_zip = nullptr;
  decltype(&archive_read_open_memory) read_open_memory = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
};

// The library, loaded once per process on the first call from any thread; it
// stays loaded until the process ends. A failure is kept too and is the text
// to show, such as "failed to load libarchive.so.13: <why>".
core::Result<const ArchiveLibrary*, std::string> archive_library();

}  // namespace quorvel::setup::internal
