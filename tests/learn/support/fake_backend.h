// A chat backend for the learn tests: answers from a script and keeps every
// request it was sent.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "judge/chat_backend.h"

namespace quorvel::learn::testing {

// Answers from a script and keeps every request it was sent.
class FakeBackend : public judge::ChatBackend {
 public:
  using Answer = core::Result<nlohmann::ordered_json, judge::ChatError>;
  explicit FakeBackend(std::deque<Answer> answers) : answers_(std::move(answers)) {}
  core::Result<nlohmann::ordered_json, judge::ChatError> chat(const nlohmann::ordered_json& request) override {
    requests.push_back(request);
    if (answers_.empty()) return core::fail(judge::ChatError{"runtime", "script exhausted"});
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  std::vector<nlohmann::ordered_json> requests;

 private:
  std::deque<Answer> answers_;
};

// A chat-completions answer whose reply text is `text`.
inline nlohmann::ordered_json reply(const std::string& text) {
  nlohmann::ordered_json message;
  message["content"] = text;
  nlohmann::ordered_json choice;
  choice["message"] = message;
  nlohmann::ordered_json answer;
  answer["choices"] = nlohmann::ordered_json::array({choice});
  return answer;
}

}  // namespace quorvel::learn::testing
