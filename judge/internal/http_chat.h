// What the hosted chat clients share: one JSON POST through the HTTP layer
// with the timeouts and caps every hosted request gets, its failures as chat
// errors, and a safe excerpt of a reply body for messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "judge/chat_backend.h"
#include "net/http.h"

namespace quorvel::judge::internal {

// Replies larger than this are refused: a judge answer is a few kilobytes.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;

// The HTTP request every hosted call sends: a POST of `body`, connect timeout
// 30 s, read timeout 60 s, the reply capped.
net::HttpRequest hosted_post(std::string url, std::vector<net::Header> headers, std::string body);

// At most 200 characters of `body`, control characters and invalid bytes
// shown as spaces, "…" when cut.
std::string body_excerpt(std::string_view body);

// Sends the POST and reads a 2xx reply as JSON. Kinds: "transport" (no
// reply), "http" (an error status, with the status and an excerpt of the
// body), "reply" (not JSON).
core::Result<nlohmann::ordered_json, ChatError> post_json(const net::HttpRequest& request);

// "{base}{path}" with trailing slashes of the base dropped.
std::string join_url(std::string_view base, std::string_view path);

}  // namespace quorvel::judge::internal
