/*
 * Fetches a release file over HTTP into memory and reduces each kind of failure to one line of
 * text without the URL, which the caller adds. fetch_release_text builds on fetch_release_bytes
 * and adds only an encoding check.
 */
#include "setup/release_download.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "net/http.h"

namespace quorvel::setup {

core::Result<std::string, std::string> fetch_release_bytes(const std::string& url, const DownloadLimits& limits) {
  // The one timeout serves both connecting and reading, and the size cap is passed to the client,
  // so it applies during the transfer.
  auto reply = net::send({.method = net::Method::Get,
                          .url = url,
                          .connect_timeout = limits.timeout,
                          .read_timeout = limits.timeout,
                          .max_body_bytes = limits.max_bytes,
                          .plain_http_only_on_loopback = true});
  if (!reply) return core::fail(std::move(reply).error().message);
  if (reply->status < 200 || reply->status > 299) {
    return core::fail(fmt::format("the server answered with status {}", reply->status));
  }
  return std::move(reply->body);
}

core::Result<std::string, std::string> fetch_release_text(const std::string& url, const DownloadLimits& limits) {
  auto body = fetch_release_bytes(url, limits);
  // A failed fetch skips the check and is returned with its own error.
  if (body && !core::is_valid_utf8(*body)) return core::fail(std::string("the reply is not valid UTF-8 text"));
  return body;
}

}  // namespace quorvel::setup
