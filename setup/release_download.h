// Downloads from the release server through the program's HTTP client. Release
// files are checked only by their published checksums, so the transport must
// be authentic: https with verified certificates, plain http only to loopback
// hosts (a local test server). Every body is capped.
//
//   auto version = fetch_release_text(latest_version_url(base), {.timeout = 2s, .max_bytes = kMaxVersionBytes});
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/result.h"

namespace quorvel::setup {

// Far above what each file of a real release needs.
inline constexpr std::size_t kMaxVersionBytes = 1024;
inline constexpr std::size_t kMaxChecksumListBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxReleaseArchiveBytes = std::size_t{512} << 20;

struct DownloadLimits {
  // For connecting, and for each wait for the next byte; no overall limit.
  std::chrono::seconds timeout{60};
  std::size_t max_bytes = kMaxVersionBytes;
};

// The body of a GET, as bytes. A failed transfer, a status other than 2xx
// (redirects are followed) or a body over the cap fails; the error is the text
// to show after the URL.
core::Result<std::string, std::string> fetch_release_bytes(const std::string& url, const DownloadLimits& limits);

// The same, and the body must be valid UTF-8.
core::Result<std::string, std::string> fetch_release_text(const std::string& url, const DownloadLimits& limits);

}  // namespace quorvel::setup
