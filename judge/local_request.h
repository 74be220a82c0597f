// The local backend's request and answer: a chat request reduced to its
// messages before anything loads, and the engine's reply in the
// chat-completions shape.
//
//   auto messages = local_chat_messages(request);  // validation errors only
//   auto answer = local_chat_answer("Qwen/Qwen2.5-1.5B-Instruct-GGUF", reply);
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "judge/chat_backend.h"
#include "judge/local_engine.h"

namespace quorvel::judge {

// "messages" (else "chat_prompt", else "chatPrompt") as role and content
// texts. A missing role is "user"; content is a string or an array of parts
// whose texts are joined.
core::Result<std::vector<LocalMessage>, ChatError> local_chat_messages(const nlohmann::ordered_json& request);

// {"object": "chat.completion", "model": repo, "choices": [{"index": 0,
// "message": {"role": "assistant", "content": …}, "finish_reason": …}]}
nlohmann::ordered_json local_chat_answer(std::string_view repo, const LocalReply& reply);

}  // namespace quorvel::judge
