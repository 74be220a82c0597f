// The model-hub client: the file listing of a repository and its files, fetched
// once into the shared cache (hub_cache.h) and read from there afterwards.
// Repository ids and file names must pass hub_names.h before they come here.
//
//   HubClient hub(*hub_settings_from_environment());
//   auto files = hub.list_files("Qwen/Qwen2.5-1.5B-Instruct-GGUF");
//   auto path = hub.fetch_file("Qwen/Qwen2.5-1.5B-Instruct-GGUF", "qwen2.5-1.5b-instruct-q4_k_m.gguf");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "judge/hub_settings.h"

namespace quorvel::judge {

struct HubDownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // when the hub announced the size
  bool done = false;                   // the last call of a download, finished or not
};

using HubProgressCallback = std::function<void(const HubDownloadProgress&)>;

class HubClient {
 public:
  explicit HubClient(HubSettings settings) : settings_(std::move(settings)) {}

  const HubSettings& settings() const { return settings_; }

  // The names of the repository's files at "main", relative to its root, in the
  // hub's order. Offline, the files of the cached snapshot, in byte order.
  core::Result<std::vector<std::string>, std::string> list_files(std::string_view repo) const;

  // The path of the file in the cache, downloaded first when it is not there:
  // the transfer is checked against the announced size and, when the hub gives
  // one, the SHA-256 of the content. Offline, a file missing from the cache fails.
  core::Result<std::filesystem::path, std::string> fetch_file(std::string_view repo, std::string_view file,
                                                              const HubProgressCallback& progress = {}) const;

 private:
  HubSettings settings_;
};

}  // namespace quorvel::judge
