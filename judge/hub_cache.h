// The model-hub cache on disk, in the layout other model-hub tools share:
//
//   {cache}/models--{org}--{name}/blobs/{etag}            the bytes of each file
//   {cache}/models--{org}--{name}/refs/main               the commit "main" names
//   {cache}/models--{org}--{name}/snapshots/{commit}/{file} -> ../../blobs/{etag}
//
// A download streams into blobs/ under a name ending in ".incomplete" and only
// a verified, complete file is renamed into place and linked, so a download cut
// short never leaves anything that later loads as a model.
//
//   if (auto path = find_cached_file(cache, repo, file)) return *path;
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::judge {

// Whether `text` can name a commit or a blob: 40 to 64 lower-case hex digits.
bool is_hex_id(std::string_view text);

// {cache}/models--{org}--{name}; `repo` must be a valid id (hub_names.h).
std::filesystem::path repo_cache_folder(const std::filesystem::path& cache, std::string_view repo);

// The snapshot file of the commit refs/main names, when it is there and is (or
// links to) a regular file.
std::optional<std::filesystem::path> find_cached_file(const std::filesystem::path& cache, std::string_view repo,
                                                      std::string_view file);

// The files of that snapshot, relative to it with "/" between folders, in byte
// order; none when nothing of the repository is cached.
std::optional<std::vector<std::string>> cached_file_list(const std::filesystem::path& cache, std::string_view repo);

// A new, empty file in the repository's blobs/ folder, for a download to stream into.
core::Result<std::filesystem::path, std::string> create_incomplete_blob(const std::filesystem::path& cache,
                                                                        std::string_view repo);

// Moves a finished download to blobs/{blob}, links it from the commit's snapshot
// and points refs/main at the commit. Returns the snapshot path.
core::Result<std::filesystem::path, std::string> store_blob(const std::filesystem::path& cache, std::string_view repo,
                                                            std::string_view file, std::string_view commit,
                                                            std::string_view blob,
                                                            const std::filesystem::path& incomplete);

}  // namespace quorvel::judge
