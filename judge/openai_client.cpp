/*
 * Implements the chat backend for OpenAI-compatible endpoints: it completes a request object with
 * a model name, posts it under the base URL and hands back the JSON object it receives. The key,
 * URL and model are set at construction, and chat changes none of them.
 */
#include "judge/chat_clients.h"
#include "judge/internal/http_chat.h"

namespace quorvel::judge {

namespace {

using Json = nlohmann::ordered_json;

class OpenAiCompatibleClient final : public ChatBackend {
 public:
  OpenAiCompatibleClient(std::string api_key, std::string base_url, std::string model)
      : api_key_(std::move(api_key)), base_url_(std::move(base_url)), model_(std::move(model)) {}

  core::Result<Json, ChatError> chat(const Json& request) override {
    if (!request.is_object()) return core::fail(ChatError{"validation", "a chat request must be a JSON object"});
    Json body = Json::object();
    // A string in the request wins; a missing or non-string model, such as null, falls back to
    // model_. The loop skips that key so it cannot undo the choice.
    body["model"] = request.contains("model") && request["model"].is_string() ? request["model"] : Json(model_);
    for (const auto& [key, value] : request.items()) {
      if (key != "model") body[key] = value;
    }
    // With the replace handler, invalid UTF-8 in a message becomes U+FFFD; the default handler
    // would throw.
    auto reply = internal::post_json(internal::hosted_post(
        internal::join_url(base_url_, "/chat/completions"),
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + api_key_}},
        body.dump(-1, ' ', false, Json::error_handler_t::replace)));
    if (!reply) return reply;
    if (!reply->is_object()) return core::fail(ChatError{"reply", "the chat reply is not a JSON object"});
    return reply;
  }

 private:
  std::string api_key_;
  std::string base_url_;
  std::string model_;
};

}  // namespace

std::unique_ptr<ChatBackend> new_openai_compatible_client(std::string api_key, std::string base_url,
                                                          std::string model) {
  return std::make_unique<OpenAiCompatibleClient>(std::move(api_key), std::move(base_url), std::move(model));
}

}  // namespace quorvel::judge
