// A line-mode conversation for tests: answers come from a list, then end of
// input; everything written is kept, and so is which reads were secret.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "setup/prompts.h"

namespace quorvel::setup::testing {

class ScriptedConversation final : public Conversation {
 public:
  explicit ScriptedConversation(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}

  core::Status<> write(std::string_view text) override {
    written += text;
    return core::Ok{};
  }

  core::Result<std::optional<std::string>> ask(std::string_view prompt, bool secret) override {
    written += prompt;
    secret_reads.push_back(secret);
    if (answers_.empty()) return std::optional<std::string>();
    std::string line = std::move(answers_.front());
    answers_.pop_front();
    return std::optional<std::string>(std::move(line));
  }

  std::string written;
  std::vector<bool> secret_reads;

 private:
  std::deque<std::string> answers_;
};

}  // namespace quorvel::setup::testing
