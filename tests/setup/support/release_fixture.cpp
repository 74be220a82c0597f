/*
 * Builds a tar.gz or zip archive in memory with libarchive. The writer passes its output to a
 * callback that appends to a string, and each entry goes through header, then data, then release.
 * A libarchive status that is checked and is not ARCHIVE_OK ends the whole test program.
 */
#include "setup/support/release_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::setup::testing {

namespace {

// Returning the full size tells libarchive that all bytes were taken, so it does not offer the
// rest again.
la_ssize_t write_to_string(archive*, void* target, const void* bytes, size_t size) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

// No tests can go on once the fixture itself is broken.
void check(int status, archive* writer) {
  // Warnings differ from ARCHIVE_OK too, so they also stop the run.
  if (status != ARCHIVE_OK) {
    ADD_FAILURE() << "building the test archive failed: " << archive_error_string(writer);
    std::abort();
  }
}

}  // namespace

std::string make_archive(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::TarGz) {
    check(archive_write_set_format_pax_restricted(writer), writer);
    check(archive_write_add_filter_gzip(writer), writer);
  } else {
    check(archive_write_set_format_zip(writer), writer);
  }
  // A last block size of 1 turns off padding, so the archive ends where its data ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  check(archive_write_open(writer, &bytes, nullptr, write_to_string, nullptr), writer);
  for (const ArchiveEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size must be set before the header is written, because a tar header records it ahead
        // of the data.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case EntryKind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case EntryKind::Hardlink:
        // A hard link is a regular file entry with a link target; it gets no size and no data of
        // its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
    }
    check(archive_write_header(writer, entry), writer);
    if (item.kind == EntryKind::File && !item.content.empty()) {
      const la_ssize_t written = archive_write_data(writer, item.content.data(), item.content.size());
      // A short or failed write is turned into a fatal status so that check() reports it.
      if (written != static_cast<la_ssize_t>(item.content.size())) check(ARCHIVE_FATAL, writer);
    }
    archive_entry_free(entry);
  }
  // Closing writes out what is still buffered, so the string is complete only after this call.
  check(archive_write_close(writer), writer);
  archive_write_free(writer);
  return bytes;
}

}  // namespace quorvel::setup::testing
