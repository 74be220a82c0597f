/*
 * Translates a chat-completions request into an Anthropic Messages call and the native reply back,
 * so a caller of ChatBackend need not know which service answered. chat runs three stages in
 * order: messages_body builds the body, the HTTP layer posts it and chat_completion reshapes the
 * reply; the first stage to fail supplies the error. The client holds just its model, key and base
 * URL, so nothing carries over between calls. new_provider_client checks the configuration before
 * building one.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "judge/chat_clients.h"
#include "judge/internal/http_chat.h"

namespace quorvel::judge {

namespace {

using Json = nlohmann::ordered_json;

// Only a reply cut off at its token limit reads as "length"; any other reason, or none, reads as
// "stop".
std::string stop_reason_of(const Json& reply) {
  auto reason = reply.find("stop_reason");
  if (reason != reply.end() && *reason == "max_tokens") return "length";
  return "stop";
}

class AnthropicClient final : public ChatBackend {
 public:
  AnthropicClient(std::string model, std::string api_key, std::string base_url)
      : model_(std::move(model)), api_key_(std::move(api_key)), base_url_(std::move(base_url)) {}

  core::Result<Json, ChatError> chat(const Json& request) override {
    auto body = messages_body(request);
    if (!body) return core::fail(std::move(body).error());
    // The replace handler writes U+FFFD for invalid UTF-8. The default handler would throw, and
    // callers expect failures as results.
    auto reply = internal::post_json(internal::hosted_post(
        internal::join_url(base_url_, "/v1/messages"),
        {{"Content-Type", "application/json"}, {"x-api-key", api_key_}, {"anthropic-version", std::string(kAnthropicVersion)}},
        body->dump(-1, ' ', false, Json::error_handler_t::replace)));
    if (!reply) return reply;
    return chat_completion(*reply);
  }

 private:
  // The Messages API takes the system prompt apart from the turns.
  core::Result<Json, ChatError> messages_body(const Json& request) const {
    auto messages = request.is_object() ? request.find("messages") : request.end();
    if (!request.is_object() || messages == request.end() || !messages->is_array() || messages->empty()) {
      return core::fail(ChatError{"validation", "chat request must carry a non-empty `messages` array"});
    }
    std::string system;
    bool has_system = false;
    Json turns = Json::array();
    for (const Json& message : *messages) {
      // A message that is no object, or that has no role, gets a null role here and so ends up as
      // a user turn.
      const Json role = message.is_object() ? message.value("role", Json()) : Json();
      const Json content = message.is_object() ? message.value("content", Json("")) : Json("");
      if (role == "system") {
        // The flag decides, not the length of `system`, so an empty first system message still
        // counts: "" and "B" give a blank line and then "B".
        if (has_system) system += "\n\n";
        system += content.is_string() ? content.get<std::string>() : std::string();
        has_system = true;
        continue;
      }
      Json turn = Json::object();
      // The turns carry two roles, so a role such as "tool" is sent as "user". The content is
      // copied as it is, whether a string or a list of blocks.
      turn["role"] = role == "assistant" ? "assistant" : "user";
      turn["content"] = content;
      turns.push_back(std::move(turn));
    }
    Json body = Json::object();
    // `request` is const, and operator[] on a const object must not be given a missing key, so
    // contains has to come first.
    body["model"] = request.contains("model") && request["model"].is_string() ? request["model"] : Json(model_);
    if (has_system) body["system"] = system;
    body["messages"] = std::move(turns);
    const Json max_tokens = request.value("max_tokens", Json());
    // A negative, fractional or non-numeric value is replaced by the default, as a missing one is.
    body["max_tokens"] = max_tokens.is_number_unsigned() ? max_tokens : Json(kAnthropicMaxTokens);
    if (auto temperature = request.find("temperature"); temperature != request.end() && temperature->is_number()) {
      body["temperature"] = *temperature;
    }
    return body;
  }

  // The native reply reshaped so that extract_chat_text reads it.
  core::Result<Json, ChatError> chat_completion(const Json& reply) const {
    auto content = reply.is_object() ? reply.find("content") : reply.end();
    if (!reply.is_object() || content == reply.end() || !content->is_array()) {
      return core::fail(ChatError{"reply", "the Anthropic reply has no content list"});
    }
    std::string text;
    // Blocks are joined without a separator, and those without a string "text" are skipped. A list
    // with no text at all gives an empty answer, not an error.
    for (const Json& block : *content) {
      if (block.is_object() && block.contains("text") && block["text"].is_string()) {
        text += block["text"].get<std::string>();
      }
    }
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = text;
    Json choice = Json::object();
    choice["index"] = 0;
    choice["message"] = std::move(message);
    choice["finish_reason"] = stop_reason_of(reply);
    Json answer = Json::object();
    answer["object"] = "chat.completion";
    answer["model"] = reply.contains("model") && reply["model"].is_string() ? reply["model"] : Json(model_);
    answer["choices"] = Json::array({std::move(choice)});
    return answer;
  }

  std::string model_;
  std::string api_key_;
  std::string base_url_;
};

std::string anthropic_base_url(const Json& config) {
  // A "base_url" that is not a string is passed over like a missing one, and the environment is
  // asked next.
  if (auto base = config.find("base_url"); base != config.end() && base->is_string()) return base->get<std::string>();
  const char* variable = std::getenv("ANTHROPIC_BASE_URL");
  if (variable != nullptr && *variable != '\0') return variable;
  return std::string(kAnthropicBaseUrl);
}

}  // namespace

core::Result<std::unique_ptr<ChatBackend>> new_provider_client(std::string_view provider, const Json& config) {
  if (provider != "anthropic") return core::fail_message(fmt::format("unknown chat provider \"{}\"", provider));
  if (!config.is_object()) return core::fail_message("the client configuration must be an object");
  for (const char* key : {"model", "api_key"}) {
    // The loop order makes "model" the first one reported when both are missing. The message names
    // the key and never shows its value.
    if (!config.contains(key) || !config[key].is_string()) {
      return core::fail_message(fmt::format("the client configuration needs a string \"{}\"", key));
    }
  }
  return std::unique_ptr<ChatBackend>(std::make_unique<AnthropicClient>(
      config["model"].get<std::string>(), config["api_key"].get<std::string>(), anthropic_base_url(config)));
}

}  // namespace quorvel::judge
