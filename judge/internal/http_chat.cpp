/*
 * Builds the POST for a hosted call, sends it and sorts what can go wrong into kinds of chat
 * error. A request from hosted_post goes to post_json, which quotes reply bodies in its messages
 * only through body_excerpt. The functions share no state.
 */
#include "judge/internal/http_chat.h"

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::judge::internal {

net::HttpRequest hosted_post(std::string url, std::vector<net::Header> headers, std::string body) {
  return {.method = net::Method::Post,
          .url = std::move(url),
          .headers = std::move(headers),
          .body = std::move(body),
          .connect_timeout = std::chrono::seconds(30),
          .read_timeout = std::chrono::seconds(60),
          .max_body_bytes = kMaxReplyBytes};
}

std::string body_excerpt(std::string_view body) {
  constexpr std::size_t kMaxChars = 200;
  std::string out;
  std::size_t chars = 0;
  std::size_t at = 0;
  while (at < body.size()) {
    // Tested before the next character is read, so a body of exactly 200 characters gets no
    // ellipsis.
    if (chars == kMaxChars) return out + "\u2026";
    const unsigned char byte = static_cast<unsigned char>(body[at]);
    std::size_t length = 1;
    if (byte >= 0x80) {
      // The lead byte gives the length: 0xE2 means 3. A stray continuation byte such as 0x85 gets
      // length 1 and then fails the check below.
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      const std::string_view piece = body.substr(at, length);
      if (piece.size() != length || !core::is_valid_utf8(piece)) {
        // Only one byte is skipped, so a valid character right after a broken sequence is still
        // shown.
        out += ' ';
        ++at;
        ++chars;
        continue;
      }
      const char32_t code_point = core::decode_utf8(piece, 0).code_point;
      if (code_point < 0xA0) {  // C1 controls
        out += ' ';
      } else {
        out += piece;
      }
    } else {
      out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
    }
    at += length;
    ++chars;
  }
  return out;
}

core::Result<nlohmann::ordered_json, ChatError> post_json(const net::HttpRequest& request) {
  auto reply = net::send(request);
  if (!reply) return core::fail(ChatError{"transport", reply.error().message});
  // Messages name the origin alone, which keeps the URL's path and query out of them.
  const std::string origin = net::url_origin(request.url);
  if (reply->status < 200 || reply->status >= 300) {
    return core::fail(
        ChatError{"http", fmt::format("HTTP status {} from {}: {}", reply->status, origin, body_excerpt(reply->body))});
  }
  // With exceptions off, a syntax error comes back as a discarded value, which must be tested
  // before use.
  auto parsed = nlohmann::ordered_json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    return core::fail(ChatError{"reply", fmt::format("the reply from {} is not JSON: {}", origin,
                                                     body_excerpt(reply->body))});
  }
  return parsed;
}

std::string join_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

}  // namespace quorvel::judge::internal
