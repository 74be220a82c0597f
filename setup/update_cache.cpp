/*
 * Decides whether a newer version can be announced, from a cached entry or by asking the release
 * server, and converts that entry to and from JSON. latest_version_cached reads no file and no
 * clock: the caller passes in the parsed entry, the time and the fetch function, and gets back the
 * entry to store. Parsing is strict about the types of the known members and reports the first
 * problem as text, so a caller can treat a damaged file as no entry.
 */
#include "setup/update_cache.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "config/user_folders.h"
#include "core/unicode.h"
#include "setup/release.h"
#include "setup/semantic_version.h"

namespace quorvel::setup {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Takes only a whole number from 0 up that fits 64 bits: -1, 1.5 and a number too large, which the
// reader turns into a floating-point value, are refused.
core::Result<std::uint64_t, std::string> read_last_checked(const Json& value) {
  if (!value.is_number_unsigned()) {
    return core::fail(std::string("invalid type for `last_checked`: expected an unsigned integer"));
  }
  return value.get<std::uint64_t>();
}

core::Result<std::optional<std::string>, std::string> read_latest_version(const Json& value) {
  // null and a missing member mean the same: no version known.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return core::fail(std::string("invalid type for `latest_version`: expected a string"));
  return std::optional<std::string>(value.get<std::string>());
}

core::Result<CacheEntry, std::string> entry_from_array(const Json& array) {
  // Checked first, since both array[0] and the test for a second element rely on it.
  if (array.empty() || array.size() > 2) {
    return core::fail(fmt::format("invalid length {}, expected an array of 1 or 2 elements", array.size()));
  }
  auto last_checked = read_last_checked(array[0]);
  if (!last_checked) return core::fail(last_checked.error());
  CacheEntry entry{.last_checked = *last_checked};
  if (array.size() == 2) {
    auto version = read_latest_version(array[1]);
    if (!version) return core::fail(version.error());
    entry.latest_version = std::move(*version);
  }
  return entry;
}

core::Result<CacheEntry, std::string> entry_from_object(const Json& object) {
  const auto last_checked_member = object.find("last_checked");
  if (last_checked_member == object.end()) return core::fail(std::string("missing field `last_checked`"));
  auto last_checked = read_last_checked(*last_checked_member);
  if (!last_checked) return core::fail(last_checked.error());
  CacheEntry entry{.last_checked = *last_checked};
  if (const auto version_member = object.find("latest_version"); version_member != object.end()) {
    auto version = read_latest_version(*version_member);
    if (!version) return core::fail(version.error());
    entry.latest_version = std::move(*version);
  }
  return entry;
}

}  // namespace

std::string cache_entry_json(const CacheEntry& entry) {
  Json object = Json::object();
  object["last_checked"] = entry.last_checked;
  if (entry.latest_version) object["latest_version"] = *entry.latest_version;
  // The version comes from a server, so invalid UTF-8 is possible; with `replace` it becomes
  // U+FFFD, where the default handler would throw.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

core::Result<CacheEntry, std::string> parse_cache_entry(std::string_view text) {
  // The JSON reader keeps the last of two equal keys; the file format refuses
  // them, so the top-level keys are collected while parsing.
  std::set<std::string> keys;
  std::optional<std::string> duplicate;
  const auto track_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is a member of the outermost object, so equal keys in nested values are let through.
    // Only the first repeated key is kept for the message.
    if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second &&
        !duplicate) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  const Json parsed = Json::parse(text, track_keys, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return core::fail(std::string("not valid JSON"));
  if (parsed.is_array()) return entry_from_array(parsed);
  if (!parsed.is_object()) return core::fail(std::string("expected an object"));
  if (duplicate) return core::fail(fmt::format("duplicate field `{}`", *duplicate));
  return entry_from_object(parsed);
}

std::optional<fs::path> update_cache_path() {
  fs::path data_home;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) {
    data_home = xdg;
  } else if (auto home = config::user_home_dir()) {
    data_home = *home / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return data_home / "quorvel" / "update-check.json";
}

UpdateCheck latest_version_cached(std::string_view running_version, const FetchText& fetch, std::string_view base,
                                  std::uint64_t now, const std::optional<CacheEntry>& cached) {
  if (cached && cached->latest_version) {
    // Without the test the unsigned subtraction would wrap: now 100 and last_checked 160 would
    // give an enormous age instead of 0.
    const std::uint64_t age = now > cached->last_checked ? now - cached->last_checked : 0;
    if (age < kUpdateCheckInterval) {
      // The entry goes back unchanged, so its age keeps counting from the last request, not from
      // the last run.
      UpdateCheck fresh{.entry = *cached};
      if (is_newer_version(running_version, *cached->latest_version)) fresh.newer = cached->latest_version;
      return fresh;
    }
  }
  auto answer = fetch(latest_version_url(base));
  if (!answer) {
    // Stamping the failure puts off the next request by a day when a version is known; that
    // version can then be announced from the cache.
    return UpdateCheck{.entry = {.last_checked = now,
                                 .latest_version = cached ? cached->latest_version : std::nullopt}};
  }
  std::string latest(core::trim_white_space(*answer));
  // `latest` is copied here and moved only afterwards, because both members need it.
  UpdateCheck asked{.entry = {.last_checked = now, .latest_version = latest}};
  if (is_newer_version(running_version, latest)) asked.newer = std::move(latest);
  return asked;
}

}  // namespace quorvel::setup
