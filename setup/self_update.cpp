// `quorvel self-update`: find the target version, download the release for this
// platform and its checksum list, verify, and only then put the new executable
// in place of the running one in a single rename.
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/file_io.h"
#include "core/quoted_text.h"
#include "core/sha256.h"
#include "core/terminal_escape.h"
#include "setup/release.h"
#include "setup/release_archive.h"
#include "setup/release_download.h"
#include "setup/semantic_version.h"
#include "setup/setup.h"

namespace quorvel::setup {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kStepTimeout{60};

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// A listed digest comes from the server: shown as it is when it looks like
// one, else quoted and cut so it cannot flood or steer the terminal.
std::string shown_digest(std::string_view digest) {
  const bool plain = digest.size() <= 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
  if (plain) return std::string(digest);
  return core::quote_text(digest.substr(0, 64)) + (digest.size() > 64 ? "…" : "");
}

// The version to install, as the user gave it or the server announced it,
// without surrounding white space and leading "v"s: "v0.9.0" is release 0.9.0.
core::Result<std::string> target_version(const std::string& base, const std::optional<std::string>& version) {
  std::string latest;
  if (version) {
    latest = strip_version_prefix(*version);
  } else {
    auto answer = fetch_release_text(latest_version_url(base), {.timeout = kStepTimeout, .max_bytes = kMaxVersionBytes});
    if (!answer) return core::fail_message(fmt::format("could not resolve the latest version: {}", answer.error()));
    latest = strip_version_prefix(*answer);
  }
  if (latest.empty()) return core::fail_message("could not resolve the latest version (empty response)");
  return latest;
}

// The release archive for this platform, checked against the release's list.
core::Result<std::string> download_verified(const std::string& base, const std::string& version) {
  const std::string asset = release_asset_name(kBuildTarget);
  const std::string asset_url = release_url(base, version, asset);
  const std::string sums_url = release_url(base, version, "SHA256SUMS");
  auto archive = fetch_release_bytes(asset_url, {.timeout = kStepTimeout, .max_bytes = kMaxReleaseArchiveBytes});
  if (!archive) return core::fail_message(fmt::format("failed to download {}: {}", asset_url, archive.error()));
  auto sums = fetch_release_text(sums_url, {.timeout = kStepTimeout, .max_bytes = kMaxChecksumListBytes});
  if (!sums) return core::fail_message(fmt::format("failed to download {}: {}", sums_url, sums.error()));
  const auto digests = parse_sha256sums(*sums);
  const auto listed = digests.find(asset);
  if (listed == digests.end()) {
    return core::fail_message(fmt::format("{} is not listed in SHA256SUMS; aborting (current binary kept)", asset));
  }
  const auto actual = core::sha256_hex(*archive);
  if (!actual) return core::fail_message(actual.error());
  if (!digests_match(listed->second, *actual)) {
    return core::fail_message(fmt::format("checksum mismatch for {} (expected {}, got {}); aborting (current binary kept)",
                                          asset, shown_digest(listed->second), *actual));
  }
  return std::move(*archive);
}

// Writes the new executable beside the old one with the old one's permission
// bits, flushes it and renames it over the old file, so the old executable
// stays whole until the rename and nothing is left behind on a failure.
core::Status<> replace_executable(const fs::path& executable, std::string_view bytes) {
  struct stat current {};
  std::error_code error;
  if (::stat(executable.c_str(), &current) != 0) {
    error = std::error_code(errno, std::system_category());
  } else if (auto replaced = core::replace_file(executable, bytes, {.mode = current.st_mode & 0777}); !replaced) {
    error = replaced.error();
  }
  if (!error) return core::Ok{};
  const std::string shown = core::escape_control_chars(executable.string());
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system) {
    return core::fail_message(fmt::format(
        "permission denied replacing {}: {}\nRe-run with elevated permissions (e.g. sudo), or reinstall quorvel. "
        "The current binary was not modified.",
        shown, error.message()));
  }
  return core::fail_message(fmt::format("failed to replace {}: {} (current binary kept)", shown, error.message()));
}

core::Status<> install(const std::string& base, const std::string& version) {
  auto archive = download_verified(base, version);
  if (!archive) return core::fail(archive.error());
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return core::fail_message(fmt::format("could not locate the current executable: {}", error.message()));
  if (!executable.has_parent_path()) return core::fail_message("current executable has no parent directory");
  auto binary = read_release_binary(*archive, release_binary_name(kBuildTarget), kMaxReleaseBinaryBytes);
  if (!binary) return core::fail_message(binary.error());
  return replace_executable(executable, *binary);
}

}  // namespace

core::Outcome self_update(const std::string& current_version, bool check, bool force,
                          const std::optional<std::string>& version) {
  const std::string base = update_base_url();
  auto latest = target_version(base, version);
  if (!latest) return core::fail(latest.error());
  auto running = parse_semantic_version(strip_version_prefix(current_version));
  if (!running) {
    return core::fail_message(
        fmt::format("invalid current version {}: {}", core::quote_text(current_version), running.error()));
  }
  auto target = parse_semantic_version(*latest);
  if (!target) {
    return core::fail_message(fmt::format("invalid target version {}: {}", core::quote_text(*latest), target.error()));
  }
  const bool newer = compare_versions(*target, *running) == std::strong_ordering::greater;
  if (check) {
    print(fmt::format("Current: {}\nLatest:  {}\n{}\n", current_version, *latest,
                      newer ? "An update is available. Run `quorvel self-update` to upgrade."
                            : "You are on the latest version."));
    return 0;
  }
  if (!newer && !force) {
    print(fmt::format("quorvel is already up to date ({}).\n", current_version));
    return 0;
  }
  if (auto installed = install(base, *latest); !installed) return core::fail(installed.error());
  print(fmt::format("Updated quorvel {} -> {}\n", current_version, *latest));
  return 0;
}

}  // namespace quorvel::setup
