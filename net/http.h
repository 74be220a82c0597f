// The program's one HTTP client: a blocking request over libcurl, which no
// other file sees. TLS certificates and host names are always verified, only
// http and https are spoken, every request has a connect timeout and a read
// timeout (no byte for a while ends it), every body is capped, and redirects
// are followed by hand so that credentials never leave the origin they were
// meant for. Failures are values whose messages name the origin and what went
// wrong, never a header value. libcurl is loaded by the first call that needs
// it, so a program that sends nothing never maps it.
//
//   HttpRequest request{.method = Method::Post, .url = base + "/chat/completions",
//                       .headers = {{"Content-Type", "application/json"},
//                                   {"Authorization", "Bearer " + key}},
//                       .body = body.dump()};
//   auto reply = send(request);
//   if (!reply) return fail(reply.error().message);
//   if (reply->status >= 400) ...;
//   use(reply->body);
//
// A large download streams its body instead of keeping it:
//
//   request.on_body = [&](std::string_view bytes) { return file.write(bytes); };
//   request.max_body_bytes = 512 << 20;
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::net {

enum class Method : std::uint8_t { Get, Post };

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Headers sent with a request are credentials when their name is one of these
// (compared without case): "Authorization", "api-key", "x-api-key".
bool is_credential_header(std::string_view name);

struct HttpRequest {
  Method method = Method::Get;
  std::string url;              // http:// or https://
  std::vector<Header> headers;  // sent in this order, after the Host line
  std::string body;             // sent with a POST
  std::chrono::seconds connect_timeout{30};
  // The transfer fails when no byte arrives or leaves for this long.
  std::chrono::seconds read_timeout{60};
  // A reply body longer than this fails the request ("too-large").
  std::size_t max_body_bytes = std::size_t{8} << 20;
  // Redirects followed before the request fails; 0 returns a 3xx reply as it
  // came. A redirect to another origin (scheme, host or port) is never followed
  // while the request carries a credential header.
  int max_redirects = 5;
  // When true, plain http is refused unless the host is a loopback address or
  // "localhost" (release downloads: https everywhere but in tests).
  bool plain_http_only_on_loopback = false;
  // When set, the body of a 2xx reply is handed over piece by piece instead of
  // kept in HttpResponse::body; returning false stops the transfer
  // ("aborted"). Bodies of other replies are kept as usual, so their text can
  // still be shown.
  std::function<bool(std::string_view)> on_body;
};

struct HttpResponse {
  long status = 0;
  std::vector<Header> headers;  // of the final reply, in order
  std::string body;             // empty when on_body took a 2xx body
  std::string url;              // the final URL, after redirects
  bool operator==(const HttpResponse&) const = default;
};

// Why no reply came back. `kind` is one of: "invalid-request" (a bad URL or
// header), "refused" (a scheme or host the request may not use), "connect",
// "timeout", "tls", "too-large", "redirect", "aborted", "transport" (also when
// libcurl cannot be loaded: "failed to load libcurl.so.4: ...").
struct HttpError {
  std::string kind;
  std::string message;
  bool operator==(const HttpError&) const = default;
};

// One request and its redirects. Any reply with a status line is a value,
// error statuses included.
core::Result<HttpResponse, HttpError> send(const HttpRequest& request);

// "scheme://host:port" of an absolute http or https URL, lower-cased, the
// scheme's default port filled in; empty when the URL is not one, or when
// libcurl cannot be loaded. Two URLs share an origin when these are equal and
// not empty.
std::string url_origin(std::string_view url);

// Whether the host of `url` is "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_url(std::string_view url);

}  // namespace quorvel::net
