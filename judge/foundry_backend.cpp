/*
 * Sends a flattened conversation to one of two Foundry routes and wraps the reply text in the
 * chat-completions shape. chat settles the model, and its name then decides in post the URL, the
 * key header, the body layout and the reply reader, so these must change together. post owns the
 * retry loop and returns plain text or an error text, which chat turns into an answer or a
 * "runtime" error. new_foundry_backend builds the backend from looked-up credentials and trims the
 * endpoint to its origin, because post appends the route's path itself.
 */
#include "judge/foundry_backend.h"

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/credentials.h"
#include "judge/internal/foundry_reply.h"
#include "judge/internal/http_chat.h"
#include "net/http.h"

namespace quorvel::judge {

namespace {

using Json = nlohmann::ordered_json;

// Counts the first try too, so there are at most two waits.
constexpr int kAttempts = 3;

// The match is case-sensitive: "Claude-x" takes the chat-completions route.
bool is_anthropic_model(std::string_view model) { return model.starts_with("claude"); }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += parts[i];
  }
  return out;
}

Json message(const char* role, const std::string& content) {
  Json out = Json::object();
  out["role"] = role;
  out["content"] = content;
  return out;
}

std::string request_body(bool anthropic, const std::string& model, const std::string& system,
                         const std::string& user, unsigned max_tokens) {
  Json body = Json::object();
  body["model"] = model;
  // The Anthropic route takes the system text as a member of its own and the limit as
  // "max_tokens"; the other takes it as the first message and the limit as
  // "max_completion_tokens".
  if (anthropic) {
    body["system"] = system;
    body["messages"] = Json::array({message("user", user)});
    body["max_tokens"] = max_tokens;
  } else {
    body["messages"] = Json::array({message("system", system), message("user", user)});
    body["max_completion_tokens"] = max_tokens;
  }
  // Invalid UTF-8 is replaced by U+FFFD, since dump would otherwise throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json chat_completion(const std::string& model, const std::string& text) {
  Json choice = Json::object();
  choice["index"] = 0;
  choice["message"] = message("assistant", text);
  // Only the reply text gets this far, so the reason is fixed and does not tell whether the
  // service cut the text off.
  choice["finish_reason"] = "stop";
  Json answer = Json::object();
  answer["object"] = "chat.completion";
  answer["model"] = model;
  answer["choices"] = Json::array({std::move(choice)});
  return answer;
}

void sleep_for(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

// An empty `sleep`, the default, is swapped for a real wait, because calling an empty
// std::function throws.
FoundryBackend::FoundryBackend(std::string endpoint, std::string api_key, std::optional<std::string> deployment,
                               Sleep sleep)
    : endpoint_(std::move(endpoint)),
      api_key_(std::move(api_key)),
      deployment_(std::move(deployment)),
      sleep_(sleep ? std::move(sleep) : Sleep(sleep_for)) {}

core::Result<Json, ChatError> FoundryBackend::chat(const Json& request) {
  std::string model;
  // The request's own model wins over the deployment. One that is missing or not a string falls
  // through to the deployment.
  if (request.is_object() && request.contains("model") && request["model"].is_string()) {
    model = request["model"].get<std::string>();
  } else if (deployment_) {
    model = *deployment_;
  } else {
    return core::fail(
        ChatError{"validation", "foundry chat needs a model: configure a deployment or name one in the request"});
  }
  auto messages = request.is_object() ? request.find("messages") : request.end();
  if (!request.is_object() || messages == request.end() || !messages->is_array() || messages->empty()) {
    return core::fail(ChatError{"validation", "chat request must carry a non-empty `messages` array"});
  }
  std::vector<std::string> system_parts;
  std::vector<std::string> user_parts;
  for (const Json& item : *messages) {
    std::string content;
    if (item.is_object() && item.contains("content") && item["content"].is_string()) {
      content = item["content"].get<std::string>();
    }
    // Everything but a system message joins the user text in order, assistant turns included, with
    // no mark of who spoke. A message without string content adds an empty part, so "a", nothing
    // and "b" join with four line breaks between the letters.
    const bool is_system = item.is_object() && item.contains("role") && item["role"] == "system";
    (is_system ? system_parts : user_parts).push_back(std::move(content));
  }
  auto text = post(model, join(system_parts), join(user_parts), kFoundryMaxTokens);
  if (!text) return core::fail(ChatError{"runtime", text.error()});
  return chat_completion(model, *text);
}

core::Result<std::string, std::string> FoundryBackend::post(const std::string& model, const std::string& system,
                                                            const std::string& user, unsigned max_tokens) {
  const bool anthropic = is_anthropic_model(model);
  const std::string url =
      anthropic ? fmt::format("{}/anthropic/v1/messages?api-version={}", endpoint_, kFoundryApiVersion)
                : fmt::format("{}/models/chat/completions?api-version={}", endpoint_, kFoundryApiVersion);
  std::vector<net::Header> headers = {{"Content-Type", "application/json"},
                                      {anthropic ? "x-api-key" : "api-key", api_key_}};
  if (anthropic) headers.push_back({"anthropic-version", "2023-06-01"});
  // Built once before the loop, so each attempt sends the same bytes.
  const net::HttpRequest request =
      internal::hosted_post(url, std::move(headers), request_body(anthropic, model, system, user, max_tokens));

  std::string last_error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The wait equals the attempt's index in seconds; there is none before the first try or after
    // the last.
    if (attempt > 0) sleep_(std::chrono::seconds(attempt));
    auto reply = net::send(request);
    if (!reply) {
      last_error = reply.error().message;
      continue;
    }
    if (reply->status >= 400) {
      last_error = fmt::format("status code {}: {}", reply->status, internal::body_excerpt(reply->body));
      // A 429 or a 5xx may pass with time, so the loop goes on. Another error status, such as 400
      // or 404, is returned at once because the same request would most likely meet it again.
      if (reply->status == 429 || reply->status >= 500) continue;
      return core::fail(std::move(last_error));
    }
    // The reader's result is final: a reply whose text cannot be read is not asked for again.
    return anthropic ? internal::read_anthropic_reply(reply->body) : internal::read_openai_reply(reply->body);
  }
  // Reached when every attempt failed. Each failure overwrites the one before, so the text
  // describes the last attempt.
  return core::fail(std::move(last_error));
}

core::Result<std::unique_ptr<FoundryBackend>, std::string> new_foundry_backend(std::string deployment) {
  auto endpoint = config::credential_value("AZURE_FOUNDRY_ENDPOINT");
  if (!endpoint) {
    return core::fail(std::string("AZURE_FOUNDRY_ENDPOINT is not set (export it or store it via `quorvel init`)"));
  }
  auto key = config::credential_value("AZURE_FOUNDRY_API_KEY");
  if (!key) {
    return core::fail(std::string("AZURE_FOUNDRY_API_KEY is not set (export it or store it via `quorvel init`)"));
  }
  return std::make_unique<FoundryBackend>(foundry_origin(*endpoint), std::move(*key), std::move(deployment));
}

std::string foundry_origin(std::string_view endpoint) {
  const std::size_t separator = endpoint.find("://");
  if (separator == std::string_view::npos) return std::string(endpoint);
  const std::string_view scheme = endpoint.substr(0, separator);
  std::string_view authority = endpoint.substr(separator + 3);
  if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
    authority = authority.substr(0, slash);
  }
  return fmt::format("{}://{}", scheme, authority);
}

}  // namespace quorvel::judge
