// The chat interface every model backend offers: one request in the
// chat-completions shape goes in, one answer comes out. The judge client and
// the mining agent call it; the hosted clients, the Foundry backend and the
// local model implement it.
//
//   nlohmann::ordered_json request = {
//       {"messages", {{{"role", "user"}, {"content", prompt}}}}, {"temperature", 0}};
//   auto answer = backend->chat(request);
//   if (!answer) return fail(answer.error().message);  // the display text
//   auto text = extract_chat_text(*answer);
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace quorvel::judge {

// Why a chat call failed. `kind` is "validation" for a request the backend
// cannot use and "runtime" for a failure while answering; the hosted clients
// add kinds of their own ("http", "transport", "reply"). Only the message is
// ever shown.
struct ChatError {
  std::string kind;
  std::string message;
  bool operator==(const ChatError&) const = default;
};

class ChatBackend {
 public:
  virtual ~ChatBackend() = default;
  // `request` is an object with "messages" (objects with "role" and "content")
  // and maybe "temperature" or "model". The answer is an object in the
  // chat-completions shape: "choices"[0]."message"."content" holds the reply.
  // Blocks until the answer or the failure is known.
  virtual core::Result<nlohmann::ordered_json, ChatError> chat(const nlohmann::ordered_json& request) = 0;
};

}  // namespace quorvel::judge
