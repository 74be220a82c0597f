// The memory of the daily update check: when the release server was last asked
// and what it announced, kept in update-check.json so that the server is asked
// at most once a day.
//
//   UpdateCheck outcome = latest_version_cached("0.8.0", fetch, base, now, cached);
//   if (outcome.newer) announce(*outcome.newer);
//   store(outcome.entry);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::setup {

// How long an announced version is trusted before the server is asked again.
inline constexpr std::uint64_t kUpdateCheckInterval = 86400;

struct CacheEntry {
  std::uint64_t last_checked = 0;             // seconds since 1970 of the last ask, answered or not
  std::optional<std::string> latest_version;  // the last announced version, trimmed
  bool operator==(const CacheEntry&) const = default;
};

// The file's text: compact JSON, `last_checked` then `latest_version` (left
// out when absent), no final line feed.
std::string cache_entry_json(const CacheEntry& entry);

// Reads {"last_checked": n, "latest_version": "..."} with the members in any
// order, the version a string, null or missing, and unknown members ignored;
// or the array [n] / [n, version]. The error names what is wrong ("duplicate
// field `last_checked`").
core::Result<CacheEntry, std::string> parse_cache_entry(std::string_view text);

// $XDG_DATA_HOME/quorvel/update-check.json when XDG_DATA_HOME is an absolute
// path, else ~/.local/share/quorvel/update-check.json; none without a home.
std::optional<std::filesystem::path> update_cache_path();

struct UpdateCheck {
  std::optional<std::string> newer;  // the announced version, when newer than the running one
  CacheEntry entry;                  // what to store
  bool operator==(const UpdateCheck&) const = default;
};

// Asks for a URL's body as text; the error is shown to no one.
using FetchText = std::function<core::Result<std::string, std::string>(const std::string& url)>;

// A cached version younger than a day (a clock behind last_checked counts as
// no time passed) answers without a request. Otherwise asks
// "{base}/latest/VERSION": an answer becomes the new entry; a failure keeps the
// cached version, stamped with `now`, and announces nothing.
UpdateCheck latest_version_cached(std::string_view running_version, const FetchText& fetch, std::string_view base,
                                  std::uint64_t now, const std::optional<CacheEntry>& cached);

}  // namespace quorvel::setup
