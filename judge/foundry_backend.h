// The Azure AI Foundry backend: chat requests to a model deployed on a Foundry
// endpoint. Models whose name starts with "claude" go to its Anthropic
// messages route, every other model to its chat-completions route; either way
// the conversation is flattened into one system and one user text, and the
// answer comes back in the chat-completions shape. Transport failures, 429
// and server errors are tried up to three times, 1 s and then 2 s apart.
//
//   auto backend = new_foundry_backend("gpt-4o");  // reads the endpoint and key
//   if (!backend) return fail(*backend.error());
//   auto answer = (*backend)->chat(request);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "judge/chat_backend.h"

namespace quorvel::judge {

inline constexpr std::string_view kFoundryApiVersion = "2024-05-01-preview";
inline constexpr unsigned kFoundryMaxTokens = 1024;

// How the backend waits between attempts; tests pass one that only records.
using Sleep = std::function<void(std::chrono::seconds)>;

class FoundryBackend final : public ChatBackend {
 public:
  // `endpoint` as foundry_origin leaves it.
  FoundryBackend(std::string endpoint, std::string api_key, std::optional<std::string> deployment,
                 Sleep sleep = nullptr);

  // Validation failures: no model in the request or the deployment, no
  // non-empty "messages". Everything else that fails is "runtime".
  core::Result<nlohmann::ordered_json, ChatError> chat(const nlohmann::ordered_json& request) override;

  // One call to the service, attempts included: the reply text or the error
  // text.
  core::Result<std::string, std::string> post(const std::string& model, const std::string& system,
                                              const std::string& user, unsigned max_tokens);

  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::string api_key_;
  std::optional<std::string> deployment_;
  Sleep sleep_;
};

// Reads AZURE_FOUNDRY_ENDPOINT, then AZURE_FOUNDRY_API_KEY, through the
// credentials lookup; the error names the first one missing.
core::Result<std::unique_ptr<FoundryBackend>, std::string> new_foundry_backend(std::string deployment);

// "scheme://authority" of an endpoint: the path and everything after the
// first "/" past "://" dropped; an endpoint without "://" unchanged.
std::string foundry_origin(std::string_view endpoint);

}  // namespace quorvel::judge
