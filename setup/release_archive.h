// Taking the executable out of a downloaded release archive (tar.gz or zip)
// without writing anything: the caller decides where the bytes go, so no path
// is ever built from a name found in the archive.
//
//   auto binary = read_release_binary(archive_bytes, "quorvel", kMaxReleaseBinaryBytes);
//   if (!binary) return fail(binary.error());
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::setup {

// Far above any real release; a larger entry is refused, not read.
inline constexpr std::size_t kMaxReleaseBinaryBytes = std::size_t{512} << 20;

// The content of the first regular-file entry whose name, read as a relative
// path that never climbs above the archive's top, ends in the component
// `binary_name`, whatever folder it lies in. Links, folders, absolute names
// and names such as "../quorvel" never match. The error is the text to show:
// "failed to read archive: {}", "failed to read archive entry: {}",
// "{binary_name} not found in the release archive",
// "failed to extract {binary_name}: {}" or, when libarchive cannot be loaded,
// "failed to load libarchive.so.13: {}".
core::Result<std::string, std::string> read_release_binary(std::string_view archive, std::string_view binary_name,
                                                           std::size_t max_binary_bytes);

}  // namespace quorvel::setup
