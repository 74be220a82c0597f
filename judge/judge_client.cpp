/*
 * Sends a chunk's prompt as a single user message and turns the answer into findings. judge_chat
 * does the work and reports both halves of the split; judge_chunk calls it and passes on the kept
 * half, so negated findings are dropped there.
 */
#include "judge/judge_client.h"

#include <fmt/format.h>

namespace quorvel::judge {

nlohmann::ordered_json judge_request(const std::string& prompt) {
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  message["role"] = "user";
  message["content"] = prompt;
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["messages"] = nlohmann::ordered_json::array({message});
  request["temperature"] = 0;
  return request;
}

core::Result<SplitFindings, core::JudgeError> JudgeClient::judge_chat(const core::JudgeChunk& chunk) {
  const nlohmann::ordered_json request = judge_request(chunk.prompt);
  // The lambda limits the lock to the backend call, so one thread can read its reply while another
  // is already sending.
  auto answer = [&] {
    std::lock_guard guard(lock_);
    return backend_->chat(request);
  }();
  if (!answer) {
    return core::fail(core::JudgeError{.kind = core::JudgeErrorKind::Backend, .message = answer.error().message});
  }
  auto text = extract_chat_text(*answer);
  if (!text) {
    // The replace handler matters: by default dump throws on a string that is not valid UTF-8.
    const std::string shown = answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return core::fail(core::JudgeError{
        .kind = core::JudgeErrorKind::BadReply,
        .message = fmt::format("no textual content in chat response: {}", truncate_chars(shown))});
  }
  return parse_lenient_findings(*text);
}

core::Result<core::JudgeAnswer, core::JudgeError> JudgeClient::judge_chunk(const core::JudgeChunk& chunk) {
  auto split = judge_chat(chunk);
  if (!split) return core::fail(std::move(split).error());
  return std::move(split->kept);
}

}  // namespace quorvel::judge
