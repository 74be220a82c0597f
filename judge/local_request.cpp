/*
 * Translates between chat-completions JSON and the engine's plain structs. Requests are checked in
 * full before a message list is returned, so one bad message fails the whole request.
 */
#include "judge/local_request.h"

#include <string>

namespace quorvel::judge {

namespace {

using nlohmann::ordered_json;

// The first key present wins, whatever its value: with "messages" set to null, a valid
// "chat_prompt" is not tried and the request fails. The pointer leads into `request` and lives
// only as long as it does.
const ordered_json* find_messages(const ordered_json& request) {
  if (!request.is_object()) return nullptr;
  for (const char* key : {"messages", "chat_prompt", "chatPrompt"}) {
    if (auto it = request.find(key); it != request.end()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> textual_content(const ordered_json& message) {
  if (!message.is_object()) return std::nullopt;
  auto content = message.find("content");
  if (content == message.end()) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  std::string text;
  // Parts without text are skipped and nothing is put between the others: [{"text": "a"}, {"type":
  // "image_url"}, "b"] gives "ab". An array with no text at all gives an empty string, which
  // counts as content.
  for (const auto& part : *content) {
    if (part.is_object()) {
      if (auto inner = part.find("text"); inner != part.end() && inner->is_string()) {
        text += inner->get_ref<const std::string&>();
      }
    } else if (part.is_string()) {
      text += part.get_ref<const std::string&>();
    }
  }
  return text;
}

}  // namespace

core::Result<std::vector<LocalMessage>, ChatError> local_chat_messages(const ordered_json& request) {
  const ordered_json* messages = find_messages(request);
  if (messages == nullptr || !messages->is_array()) {
    return core::fail(ChatError{"validation", "chat request must carry a `messages` array of {role, content}"});
  }
  if (messages->empty()) return core::fail(ChatError{"validation", "chat request `messages` is empty"});
  std::vector<LocalMessage> out;
  out.reserve(messages->size());
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const ordered_json& message = (*messages)[i];
    // The role stays "user" when it is missing or not a string. A message that is not an object
    // gets this far too, but fails on its content below.
    LocalMessage reduced{.role = "user"};
    if (message.is_object()) {
      if (auto role = message.find("role"); role != message.end() && role->is_string()) {
        reduced.role = role->get<std::string>();
      }
    }
    auto content = textual_content(message);
    if (!content) {
      return core::fail(ChatError{"validation", "messages[" + std::to_string(i) + "] has no textual `content`"});
    }
    reduced.content = std::move(*content);
    out.push_back(std::move(reduced));
  }
  return out;
}

ordered_json local_chat_answer(std::string_view repo, const LocalReply& reply) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the answer.
  ordered_json message = ordered_json::object();
  message["role"] = "assistant";
  message["content"] = reply.content;
  ordered_json choice = ordered_json::object();
  choice["index"] = 0;
  choice["message"] = std::move(message);
  choice["finish_reason"] = reply.finish_reason;
  ordered_json answer = ordered_json::object();
  answer["object"] = "chat.completion";
  answer["model"] = std::string(repo);
  answer["choices"] = ordered_json::array({std::move(choice)});
  return answer;
}

}  // namespace quorvel::judge
