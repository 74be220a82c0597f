/*
 * Finds one executable in an archive held in memory and returns its bytes, calling libarchive
 * through the function table in ArchiveLibrary. read_release_binary opens the archive and walks
 * its headers in order; is_wanted judges each entry by type and name, and the first match goes to
 * read_entry, which ends the walk. The reader is a cursor shared by these steps, so an entry's
 * data must be read before the next header is requested. Failures come back as text, and the
 * reader is freed on every return.
 */
#include "setup/release_archive.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "setup/internal/archive_library.h"

namespace quorvel::setup {

namespace {

// Entries looked at before the archive counts as malformed; a release holds a
// handful.
constexpr std::size_t kMaxEntries = 100000;

using internal::ArchiveLibrary;

// Holds a plain pointer, so the library table must outlive the reader. unique_ptr does not call
// this for a null reader.
struct ArchiveCloser {
  const ArchiveLibrary* library;
  void operator()(archive* reader) const { library->read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

std::string archive_error(const ArchiveLibrary& library, archive* reader) {
  const char* text = library.error_string(reader);
  return text != nullptr ? text : "unknown error";
}

// The last component of a relative name, or none when the name is absolute or
// its ".." parts climb above the top.
std::optional<std::string_view> last_component_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::size_t depth = 0;
  std::string_view last;
  std::size_t start = 0;
  // "<=" lets a trailing slash produce a final empty component, so "quorvel/" yields "" and not
  // "quorvel". Depth counts the folders entered so far: "a/../quorvel" goes 1, 0, 1 and is
  // accepted, while "a/../../quorvel" meets ".." at depth 0 and is refused.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    last = name.substr(start, slash - start);
    if (last == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!last.empty() && last != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return last;
}

bool is_wanted(const ArchiveLibrary& library, archive_entry* entry, std::string_view binary_name) {
  // A tar hard link can be reported as a regular file while carrying no content of its own, so the
  // link target is checked as well as the type.
  if (library.entry_filetype(entry) != AE_IFREG || library.entry_hardlink(entry) != nullptr) return false;
  const char* name = library.entry_pathname_utf8(entry);
  if (name == nullptr) return false;
  // An empty optional never equals a name, so refused paths simply fail to match and the walk goes
  // on.
  return last_component_inside(name) == binary_name;
}

core::Result<std::string, std::string> read_entry(const ArchiveLibrary& library, archive* reader,
                                                  archive_entry* entry, std::string_view binary_name,
                                                  std::size_t max_bytes) {
  const auto too_large = [&] {
    return core::fail(fmt::format("failed to extract {}: larger than the {} byte limit", binary_name, max_bytes));
  };
  // Refuses a declared oversize before reading anything. The size may be absent, so the loop below
  // also counts the bytes that really arrive.
  if (library.entry_size_is_set(entry) != 0 && library.entry_size(entry) > static_cast<la_int64_t>(max_bytes)) {
    return too_large();
  }
  std::string content;
  char buffer[64 * 1024];
  while (true) {
    const la_ssize_t got = library.read_data(reader, buffer, sizeof buffer);
    if (got < 0) {
      return core::fail(fmt::format("failed to extract {}: {}", binary_name, archive_error(library, reader)));
    }
    if (got == 0) return content;
    // Checked before appending, so content never grows past max_bytes; an entry of exactly
    // max_bytes is accepted.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return too_large();
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

core::Result<std::string, std::string> read_release_binary(std::string_view archive_bytes,
                                                           std::string_view binary_name,
                                                           std::size_t max_binary_bytes) {
  const auto loaded = internal::archive_library();
  if (!loaded) return core::fail(loaded.error());
  const ArchiveLibrary& library = **loaded;
  ArchiveReader reader(library.read_new(), ArchiveCloser{&library});
  if (!reader) return core::fail(std::string("failed to read archive: out of memory"));
  // Formats and filters have to be enabled before the archive is opened. Gzip with tar covers
  // tar.gz; zip needs no outer filter.
  library.read_support_filter_gzip(reader.get());
  library.read_support_format_tar(reader.get());
  library.read_support_format_zip(reader.get());
  if (library.read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return core::fail(fmt::format("failed to read archive: {}", archive_error(library, reader.get())));
  }
  for (std::size_t seen = 0;; ++seen) {
    if (seen == kMaxEntries) {
      return core::fail(fmt::format("failed to read archive: more than {} entries", kMaxEntries));
    }
    archive_entry* entry = nullptr;
    const int status = library.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still delivers a usable entry, so only worse results stop the walk.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return core::fail(fmt::format("failed to read archive entry: {}", archive_error(library, reader.get())));
    }
    if (is_wanted(library, entry, binary_name)) {
      return read_entry(library, reader.get(), entry, binary_name, max_binary_bytes);
    }
  }
  return core::fail(fmt::format("{} not found in the release archive", binary_name));
}

}  // namespace quorvel::setup
