// The hosted chat clients: Anthropic's Messages API and any OpenAI-compatible
// chat-completions endpoint. Both speak through the HTTP layer (TLS verified,
// connect timeout 30 s, no byte for 60 s ends a call, replies capped) and
// answer in the chat-completions shape. Their error kinds are "validation",
// "transport", "http" (an error status, with an excerpt of the body) and
// "reply" (an answer of the wrong shape); no message holds a key.
//
//   auto client = new_provider_client("anthropic", {{"model", "claude-sonnet-4-5"}, {"api_key", key}});
//   auto answer = (*client)->chat(request);
//   auto local = new_openai_compatible_client("unused", "http://localhost:11434/v1", "llama3");
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "judge/chat_backend.h"

namespace quorvel::judge {

inline constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
// Sent when a request names no "max_tokens": the Messages API requires one.
inline constexpr int kAnthropicMaxTokens = 4096;

// A client for a named provider; only "anthropic" is known. The configuration
// is an object with the strings "model" and "api_key" and optionally
// "base_url"; without it the base is ANTHROPIC_BASE_URL when set and not
// empty, else https://api.anthropic.com. Requests go to POST {base}/v1/messages
// with system messages moved to "system".
core::Result<std::unique_ptr<ChatBackend>> new_provider_client(std::string_view provider,
                                                               const nlohmann::ordered_json& config);

// POST {base_url}/chat/completions with "Authorization: Bearer {api_key}"; the
// body is the request with "model" first (the request's own, else `model`).
// The answer is the reply object as it came.
std::unique_ptr<ChatBackend> new_openai_compatible_client(std::string api_key, std::string base_url,
                                                          std::string model);

}  // namespace quorvel::judge
