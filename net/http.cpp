/*
 * Sends HTTP requests through a libcurl that is reached by a table of function pointers, and
 * follows redirects itself instead of leaving them to libcurl. send checks the headers once, then
 * loops over hops: check_target approves the URL, exchange_once performs a single transfer, and a
 * redirect reply yields the next URL. During a transfer on_header and on_write fill an Exchange
 * and enforce the size limits; when one of them stops the transfer, it leaves a flag there that
 * transfer_error turns into the right error. URLs are compared by origin, meaning scheme, host and
 * port.
 */
#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "net/internal/curl_library.h"

namespace quorvel::net {

namespace {

// Caps the header bytes of one exchange, interim replies included; each redirect hop starts a new
// count.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: std::tolower is undefined for a negative char, which a byte
  // above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

using internal::CurlLibrary;

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// Splits a URL with libcurl's own parser, so the checks made here see the same host that the
// transfer will connect to. Gives nothing for a scheme other than http or https.
std::optional<UrlParts> parse_url(const CurlLibrary& curl, std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl.url(), curl.url_cleanup);
  if (!handle) return std::nullopt;
  if (curl.url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl.url_get(handle.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    // The string belongs to libcurl and has to go back through its own free, after the copy is
    // made.
    curl.free(value);
    return text;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // Fills in the scheme's default port when the URL names none, so an https URL without a port and
  // one with 443 have the same origin.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  UrlParts parts{lower(*scheme), lower(*host), *port};
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  return parts;
}

// Decides from the text alone, with no name lookup. libcurl returns an IPv6 host in brackets,
// hence "[::1]". For IPv4, the shift leaves the first octet, so the whole 127 block counts as
// loopback.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refuses what would let a header forge further lines. Messages name the
// header, never its value.
std::optional<HttpError> check_headers(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(),
                                            [](unsigned char c) { return is_token_char(c); })) {
      return HttpError{"invalid-request", "a request header name is not a valid HTTP token"};
    }
    // The length is given explicitly because the NUL would otherwise end the set. A NUL inside a
    // value would also cut the header short where it is passed on as a C string.
    if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return HttpError{"invalid-request", fmt::format("the {} header holds a line break", header.name)};
    }
  }
  return std::nullopt;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return lower(h.name) == lower(name); });
}

// What one exchange (no redirect followed) gathered.
struct Exchange {
  const HttpRequest* request = nullptr;
  const CurlLibrary* library = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  std::size_t body_bytes = 0;
  std::size_t header_bytes = 0;
  bool too_large = false;
  bool aborted = false;
};

// libcurl calls this with one header line at a time. "Content-Type:  text/plain " is stored as
// "Content-Type" and "text/plain"; the blank line that ends the headers has no colon and is passed
// over. Returning less than length makes libcurl stop the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange->header_bytes += length;
  if (exchange->header_bytes > kMaxHeaderBytes) {
    exchange->too_large = true;
    return 0;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Every reply of the exchange (100 Continue, then the real one) starts afresh.
  if (line.starts_with("HTTP/")) {
    exchange->response.headers.clear();
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  exchange->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return length;
}

// Counts the chunk before handing it on, so the bytes that cross the limit reach nobody: with a
// limit of 10, chunks of 6 and 6 deliver the first and stop at the second. Earlier chunks may
// already have gone to on_body.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange->body_bytes += length;
  if (exchange->body_bytes > exchange->request->max_body_bytes) {
    exchange->too_large = true;
    return 0;
  }
  long status = 0;
  exchange->library->easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a 2xx body is streamed. Redirect and error bodies collect in the response, so on_body
  // never mixes them into a download and the caller can still read an error text.
  if (exchange->request->on_body && status >= 200 && status < 300) {
    if (!exchange->request->on_body(std::string_view(data, length))) {
      exchange->aborted = true;
      return 0;
    }
    return length;
  }
  exchange->response.body.append(data, length);
  return length;
}

std::string error_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "connect";
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "tls";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "refused";
    default:
      return "transport";
  }
}

// The flags come first: a callback that stops the transfer makes libcurl report a write error,
// which error_kind would call "transport". Messages name the origin, not the full URL, which may
// hold a path or query.
HttpError transfer_error(const Exchange& exchange, CURLcode code, const char* detail, const std::string& origin) {
  const HttpRequest& request = *exchange.request;
  if (exchange.too_large) {
    return {"too-large", fmt::format("the reply from {} is larger than {} bytes", origin,
                                     exchange.header_bytes > kMaxHeaderBytes ? kMaxHeaderBytes : request.max_body_bytes)};
  }
  if (exchange.aborted) return {"aborted", fmt::format("the download from {} was stopped", origin)};
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    exchange.library->easy_getinfo(exchange.curl, CURLINFO_CONNECT_TIME_T, &connected);
    // A connect time of zero means no connection was ever made, so the message quotes the connect
    // timeout.
    if (connected == 0) {
      return {"timeout",
              fmt::format("connecting to {} timed out after {} s", origin, request.connect_timeout.count())};
    }
    return {"timeout", fmt::format("no data from {} for {} s", origin, request.read_timeout.count())};
  }
  // libcurl may leave the error buffer empty; its general text for the code then stands in.
  const std::string text = detail != nullptr && *detail != '\0' ? detail : exchange.library->easy_strerror(code);
  return {error_kind(code), fmt::format("{}: {}", origin, text)};
}

// The parts of a request that a redirect can change; the rest is read from HttpRequest on each
// hop. body is borrowed and must stay alive until the transfer ends.
struct HopRequest {
  Method method;
  std::string url;
  const std::string* body;
};

// Runs one transfer without following redirects. An HTTP error status still counts as success
// here: a 404 comes back as a response, and only a failed transfer gives an HttpError.
core::Result<HttpResponse, HttpError> exchange_once(const CurlLibrary& library, const HttpRequest& request,
                                                    const HopRequest& hop, const std::string& origin) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(library.easy_init(), library.easy_cleanup);
  if (!curl) return core::fail(HttpError{"transport", "libcurl could not start a transfer"});
  CURL* c = curl.get();
  curl_slist* list = nullptr;
  for (const Header& header : request.headers) {
    // libcurl reads "Name:" as an order to leave the header out, so a header with an empty value
    // has to be written "Name;".
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    list = library.slist_append(list, line.c_str());
  }
  // No "Expect: 100-continue" round trip, and no form content type of curl's own.
  if (!has_header(request.headers, "Expect")) list = library.slist_append(list, "Expect:");
  if (hop.method == Method::Post && !has_header(request.headers, "Content-Type")) {
    list = library.slist_append(list, "Content-Type:");
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, library.slist_free_all);

  Exchange exchange{.request = &request, .library = &library, .curl = c};
  std::array<char, CURL_ERROR_SIZE> detail{};
  library.easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  library.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Left off so that send can check each new address before anything is sent to it.
  library.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads run.
  library.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  library.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  library.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  library.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  // Less than 1 byte per second for read_timeout seconds ends the transfer. This limits a stall,
  // not the total time, so a long download may run on as long as data arrives.
  library.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  library.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.read_timeout.count()));
  library.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  library.easy_setopt(c, CURLOPT_USERAGENT, "quorvel");
  library.easy_setopt(c, CURLOPT_ERRORBUFFER, detail.data());
  library.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  library.easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
  library.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  library.easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
  if (hop.method == Method::Post) {
    library.easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy the body and would otherwise measure it with strlen; the explicit size
    // lets it hold NUL bytes.
    library.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    library.easy_setopt(c, CURLOPT_POSTFIELDS, hop.body->data());
  } else {
    library.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode code = library.easy_perform(c);
  if (code != CURLE_OK) return core::fail(transfer_error(exchange, code, detail.data(), origin));
  library.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  exchange.response.url = hop.url;
  return std::move(exchange.response);
}

// Other 3xx codes, such as 304, are handed to the caller as ordinary replies.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> location_of(const HttpResponse& response) {
  for (const Header& header : response.headers) {
    if (lower(header.name) == "location" && !header.value.empty()) return header.value;
  }
  return std::nullopt;
}

// Resolves a Location value against the URL it came from.
std::optional<std::string> resolve_location(const CurlLibrary& curl, const std::string& base,
                                            const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl.url(), curl.url_cleanup);
  // Setting a URL on a handle that already has one resolves it as a relative reference: from /a/b,
  // "c" leads to /a/c, while a full URL replaces the base. The base must therefore be set first.
  if (!handle || curl.url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl.url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* joined = nullptr;
  if (curl.url_get(handle.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK || joined == nullptr) return std::nullopt;
  std::string text(joined);
  curl.free(joined);
  return text;
}

// "scheme://host:port", lower case, or empty when `url` does not parse.
std::string origin_of(const CurlLibrary& curl, std::string_view url) {
  const auto parts = parse_url(curl, url);
  if (!parts) return {};
  return parts->scheme + "://" + parts->host + ":" + parts->port;
}

// Runs for each hop, so a redirect from https to plain http meets the same rule as the first URL.
std::optional<HttpError> check_target(const CurlLibrary& curl, const HttpRequest& request, const std::string& url) {
  const auto parts = parse_url(curl, url);
  if (!parts) return HttpError{"invalid-request", fmt::format("\"{}\" is not an http or https URL", url)};
  if (request.plain_http_only_on_loopback && parts->scheme == "http" && !is_loopback_host(parts->host)) {
    return HttpError{"refused",
                     fmt::format("plain http to {} is not allowed; use https", origin_of(curl, url))};
  }
  return std::nullopt;
}

}  // namespace

// send's refusal to cross origins covers only the names listed here, so a new header that carries
// a secret has to be added.
bool is_credential_header(std::string_view name) {
  const std::string folded = lower(name);
  return folded == "authorization" || folded == "api-key" || folded == "x-api-key";
}

// Without libcurl no URL parses: every origin is empty and none is loopback.
std::string url_origin(std::string_view url) {
  const auto curl = internal::curl_library();
  return curl ? origin_of(**curl, url) : std::string();
}

bool is_loopback_url(std::string_view url) {
  const auto curl = internal::curl_library();
  if (!curl) return false;
  const auto parts = parse_url(**curl, url);
  return parts && is_loopback_host(parts->host);
}

core::Result<HttpResponse, HttpError> send(const HttpRequest& request) {
  if (auto bad = check_headers(request.headers)) return core::fail(std::move(*bad));
  const auto loaded = internal::curl_library();
  if (!loaded) return core::fail(HttpError{"transport", loaded.error()});
  const CurlLibrary& curl = **loaded;
  const bool carries_credentials = std::any_of(request.headers.begin(), request.headers.end(),
                                               [](const Header& h) { return is_credential_header(h.name); });
  // Declared outside the loop because hop.body may point to it on later hops.
  const std::string empty;
  HopRequest hop{.method = request.method, .url = request.url, .body = &request.body};
  for (int redirects = 0;; ++redirects) {
    if (auto bad = check_target(curl, request, hop.url)) return core::fail(std::move(*bad));
    const std::string origin = origin_of(curl, hop.url);
    auto reply = exchange_once(curl, request, hop, origin);
    // A failed transfer, a final reply, and a redirect with following turned off all return
    // unchanged.
    if (!reply || request.max_redirects <= 0 || !is_redirect(reply->status)) return reply;
    const auto location = location_of(*reply);
    if (!location) return reply;
    // redirects counts the hops already followed. With a maximum of 2, the replies at 0 and 1 are
    // followed and a third redirect fails.
    if (redirects >= request.max_redirects) {
      return core::fail(HttpError{"redirect", fmt::format("{} redirected more than {} times", origin,
                                                          request.max_redirects)});
    }
    const auto next = resolve_location(curl, hop.url, *location);
    // Checked here so that a bad target is reported as a "redirect" error and not as the caller's
    // invalid request.
    if (!next || !parse_url(curl, *next)) {
      return core::fail(HttpError{"redirect", fmt::format("{} redirected to an address that is not http or https",
                                                          origin)});
    }
    const std::string next_origin = origin_of(curl, *next);
    // The headers go out again on each hop, so credentials would reach the new origin. Scheme and
    // port count too: a move from http to https on the same host is also refused.
    if (carries_credentials && next_origin != origin) {
      return core::fail(HttpError{
          "redirect", fmt::format("not following the redirect from {} to {}: the request carries credentials",
                                  origin, next_origin)});
    }
    // As browsers do: 303, and 301/302 after a POST, continue as a GET without
    // the body; 307 and 308 repeat the request as it was.
    if (reply->status == 303 || (hop.method == Method::Post && (reply->status == 301 || reply->status == 302))) {
      hop.method = Method::Get;
      hop.body = &empty;
    }
    hop.url = *next;
  }
}

}  // namespace quorvel::net
