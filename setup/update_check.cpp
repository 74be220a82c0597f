// The daily update notice, run after a lint has printed its report. It must
// never get in the way: every failure is silent, each request step waits at
// most two seconds, and the server is asked at most once a day.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/file_io.h"
#include "setup/release.h"
#include "setup/release_download.h"
#include "setup/setup.h"
#include "setup/update_cache.h"

namespace quorvel::setup {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxCacheFileBytes = 64 * 1024;
constexpr DownloadLimits kCheckLimits{.timeout = std::chrono::seconds(2), .max_bytes = kMaxVersionBytes};

std::uint64_t seconds_since_1970() {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

std::optional<CacheEntry> read_cache(const fs::path& path) {
  auto text = core::read_file(path, {.max_bytes = kMaxCacheFileBytes, .regular_only = true, .require_utf8 = true});
  if (!text) return std::nullopt;
  auto entry = parse_cache_entry(*text);
  if (!entry) return std::nullopt;
  return *entry;
}

void write_cache(const fs::path& path, const CacheEntry& entry) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  [[maybe_unused]] auto written = core::replace_file(path, cache_entry_json(entry), {.mode = 0644});
}

}  // namespace

bool update_check_wanted(bool no_update_check, bool json_format, bool stderr_is_terminal) {
  if (no_update_check) return false;
  const char* off = std::getenv("QUORVEL_NO_UPDATE_CHECK");
  if (off != nullptr && *off != '\0') return false;
  if (std::getenv("CI") != nullptr) return false;
  if (!stderr_is_terminal) return false;
  return !json_format;
}

void check_for_update(const std::string& current_version, bool no_update_check, bool json_format) {
  if (!update_check_wanted(no_update_check, json_format, isatty(STDERR_FILENO) == 1)) return;
  const std::optional<fs::path> path = update_cache_path();
  const std::optional<CacheEntry> cached = path ? read_cache(*path) : std::nullopt;
  const FetchText fetch = [](const std::string& url) { return fetch_release_text(url, kCheckLimits); };
  const UpdateCheck outcome =
      latest_version_cached(current_version, fetch, update_base_url(), seconds_since_1970(), cached);
  if (path) write_cache(*path, outcome.entry);
  // `newer` parsed as a version, so it holds only letters, digits and ".-+".
  if (outcome.newer) {
    std::fprintf(stderr, "A new version of quorvel is available: %s -> %s\nRun `quorvel self-update` to upgrade.\n",
                 current_version.c_str(), outcome.newer->c_str());
  }
}

}  // namespace quorvel::setup
