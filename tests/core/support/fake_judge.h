// A judge that answers from a script and an answer cache held in memory, both
// recording how the core used them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/judge.h"

namespace quorvel::core::testing {

using JudgeReply = Result<JudgeAnswer, JudgeError>;

inline JudgeReply judge_failure() { return fail(JudgeError{.kind = JudgeErrorKind::Backend, .message = "down"}); }

class ScriptedJudge final : public Judge {
 public:
  using Script = std::function<JudgeReply(const JudgeChunk& chunk)>;

  explicit ScriptedJudge(Script script, std::string model = "fake-model")
      : script_(std::move(script)), model_(std::move(model)) {}

  std::string model_id() override {
    ++model_id_calls;
    return model_;
  }
  JudgeReply judge_chunk(const JudgeChunk& chunk) override {
    calls.push_back(chunk.span);
    return script_(chunk);
  }

  std::vector<Span> calls;  // the span of every chunk judged, in call order
  int model_id_calls = 0;

 private:
  Script script_;
  std::string model_;
};

class MemoryCache final : public JudgeCache {
 public:
  std::optional<JudgeAnswer> get(std::string_view key) override {
    gets.emplace_back(key);
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void put(std::string_view key, const JudgeAnswer& answer) override {
    puts.emplace_back(key);
    entries.insert_or_assign(std::string(key), answer);
  }

  std::map<std::string, JudgeAnswer, std::less<>> entries;
  std::vector<std::string> gets;
  std::vector<std::string> puts;
};

// Every progress report, in order.
struct ProgressLog {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  JudgeProgress callback() {
    return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  }
};

}  // namespace quorvel::core::testing
