// Replacing a file's content without ever leaving it half-written: the bytes go
// to a temporary file in the same folder, reach the disk, and only then take
// the file's place in one rename. A crash or a full disk leaves the old file.
//
//   auto written = replace_file_atomically("memo.txt", fixed_text);
//   if (!written) report(written.error().message());
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quorvel::cli {

// Replaces the content of the existing file `path`. A symbolic link is followed
// and its target replaced, the link left as it is. The new file keeps the old
// one's permission bits (and its owner and group where the process may set
// them). A file the process may not write is refused with EACCES, as a plain
// overwrite would be, although the folder would allow the rename.
core::Status<std::error_code> replace_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes);

}  // namespace quorvel::cli
