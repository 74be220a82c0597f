// The judge the core calls for inferential rules: one chat request per chunk
// through a chat backend, its reply read leniently and filtered for findings
// that say nothing is wrong. Calls to the backend are serialised by a lock.
//
//   JudgeClient client("anthropic:claude-sonnet", std::move(backend));
//   auto findings = client.judge_chunk(chunk);  // the kept findings
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/judge.h"
#include "judge/chat_backend.h"
#include "judge/judge_reply.h"

namespace quorvel::judge {

// {"messages":[{"role":"user","content":prompt}],"temperature":0}
nlohmann::ordered_json judge_request(const std::string& prompt);

class JudgeClient final : public core::Judge {
 public:
  JudgeClient(std::string model_id, std::unique_ptr<ChatBackend> backend)
      : model_id_(std::move(model_id)), backend_(std::move(backend)) {}

  std::string model_id() override { return model_id_; }
  core::Result<core::JudgeAnswer, core::JudgeError> judge_chunk(const core::JudgeChunk& chunk) override;

  // The kept and the negated findings of one chunk. Never retries.
  core::Result<SplitFindings, core::JudgeError> judge_chat(const core::JudgeChunk& chunk);

 private:
  std::string model_id_;
  std::mutex lock_;  // guards backend_
  std::unique_ptr<ChatBackend> backend_;
};

}  // namespace quorvel::judge
